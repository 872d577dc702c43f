// The tray's menu items as managed state, so the front end can retitle them.
#pragma once

#include <memory>
#include <string>

#include "lib/result.h"

namespace desktop {

class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual std::string id() const = 0;
    virtual std::string text() const = 0;
    // Thread-safe: posted to the main thread by the GTK implementation.
    virtual vk::status set_text(const std::string& text) = 0;
};

struct TrayMenuItems {
    std::shared_ptr<MenuItem> show;
    std::shared_ptr<MenuItem> check_update;
    std::shared_ptr<MenuItem> quit;
};

}  // namespace desktop
