// The system's dialogs the framework commands open.
#pragma once

#include <functional>

#include "desktop/gtk/compat.h"
#include "desktop/plugins.h"

namespace desktop::gtk {

class GtkDialogs : public Dialogs {
public:
    // `parent` (main thread) names the window a dialog belongs to, or null.
    explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
    // Thread-safe; `done` runs on the main thread with the folder, or nothing when cancelled.
    void pick_folder(const std::string& title, const std::string& start_dir,
                     std::function<void(std::optional<std::string>)> done) override;

private:
    std::function<GtkWindow*()> parent_;
};

}  // namespace desktop::gtk
