// The application over GTK: its windows, its web context, its tray and dialogs, and the page's
// messages to the back end.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/logging.h"
#include "desktop/framework.h"
#include "desktop/gtk/dialogs.h"
#include "desktop/gtk/tray.h"
#include "desktop/gtk/window.h"

namespace desktop::gtk {

inline auto wlog() { return vk::log::get("vostrelk_app_lib::desktop"); }

class GtkApp : public AppHandle {
public:
    GtkApp(Context ctx, Hooks hooks, bool automation);

    // Main thread, once, before the first window.
    void init_web_context();
    vk::status create_start_windows();

    // AppHandle
    vk::status broadcast(std::string_view event, const json& payload) override;
    vk::status send_to(std::string_view label, std::string_view event, const json& payload) override;
    std::shared_ptr<Window> get_window(std::string_view label) override;
    std::vector<std::string> window_labels() override;
    void exit(int code) override;
    vk::result<std::shared_ptr<Window>> create_window(const WindowConfig& cfg) override;
    std::vector<Monitor> monitors() override;
    void run_on_main_thread(std::function<void()> task) override;

    // Main thread: a window is gone; the last one ends the loop.
    void forget(const std::string& label);
    // Main thread: a message of a page's bridge.
    void handle_message(const std::shared_ptr<GtkWindowImpl>& w, const std::string& text,
                        std::function<void(vk::ipc::Answer)> resolve);
    bool close_requested(Window& w) { return hooks_.close_requested ? hooks_.close_requested(*this, w) : true; }

    std::shared_ptr<GtkWindowImpl> window(std::string_view label) {
        return std::static_pointer_cast<GtkWindowImpl>(get_window(label));
    }
    GtkTray& tray() { return tray_; }
    const Context& ctx() const { return ctx_; }
    Hooks& hooks() { return hooks_; }
    int exit_code() const { return exit_code_; }

private:
    vk::result<std::shared_ptr<Window>> create_window_main(const WindowConfig& cfg);
    void post_event(std::string_view target, std::string_view event, const json& payload);

    Context ctx_;
    Hooks hooks_;
    bool automation_;
    GtkTray tray_;
    GtkDialogs dialogs_;
    std::unique_ptr<Autostart> autostart_;
    FrameworkCommands fw_;
    WebKitWebContext* web_ctx_ = nullptr;
    std::mutex mu_;
    std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> windows_;
    std::atomic<int> exit_code_{0};
};

}  // namespace desktop::gtk
