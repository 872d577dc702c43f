// The application handle: what commands may ask of the desktop layer.
// It names no window-toolkit type so that commands build and test without a display;
// the GTK implementation and the recording one used by tests both derive from it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/secrets.h"
#include "desktop/window_config.h"

namespace desktop {

// A window addressed by its label. Every method is thread-safe: the GTK
// implementation posts the work to the main thread.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual vk::status show() = 0;
    virtual vk::status hide() = 0;
    virtual vk::status set_focus() = 0;
    virtual vk::status close() = 0;
    virtual bool is_visible() const = 0;

    // Abilities the later pages use; a handle without a display answers "unsupported".
    virtual vk::status minimize() { return unsupported(); }
    virtual vk::status maximize() { return unsupported(); }
    virtual vk::status unmaximize() { return unsupported(); }
    virtual vk::result<bool> is_maximized() const { return vk::fail(std::string("unsupported")); }
    virtual vk::status set_title(const std::string&) { return unsupported(); }
    virtual vk::result<std::string> title() const { return vk::fail(std::string("unsupported")); }
    virtual vk::status start_dragging() { return unsupported(); }
    // Removes the window at once, without a close request.
    virtual vk::status destroy() { return close(); }
    // Cookies, storage and caches of this window's web view.
    virtual vk::status clear_browsing_data() { return unsupported(); }
    virtual vk::result<Monitor> current_monitor() const { return vk::fail(std::string("unsupported")); }
    virtual vk::result<WindowGeometry> geometry() const { return vk::fail(std::string("unsupported")); }
    virtual vk::result<WindowState> state() const { return vk::fail(std::string("unsupported")); }
    virtual std::string url() const { return {}; }

protected:
    static vk::status unsupported() { return vk::fail(std::string("unsupported")); }
};

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Broadcast an event to every window. Thread-safe; events sent from one
    // thread arrive in the order sent. Every secret the application knows is masked in the
    // payload first (vk::secrets): a tool line or a peer's text may carry one.
    vk::status emit(std::string_view event, const json& payload) {
        auto m = vk::secrets::masked_json(payload);
        return broadcast(event, m ? *m : payload);
    }
    // Send an event to the window of one label only, masked the same way. Thread-safe.
    vk::status emit_to(std::string_view label, std::string_view event, const json& payload) {
        auto m = vk::secrets::masked_json(payload);
        return send_to(label, event, m ? *m : payload);
    }
    // For the one kind of event that exists to hand a secret to a page (the sign-in token), sent
    // to the one window whose page takes it: no other window needs the secret in clear.
    vk::status emit_unmasked_to(std::string_view label, std::string_view event, const json& payload) {
        return send_to(label, event, payload);
    }
    // The window of this label, or null. Thread-safe.
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() = 0;
    // Creates a window at run time; fails when the label is taken. Thread-safe.
    virtual vk::result<std::shared_ptr<Window>> create_window(const WindowConfig&) {
        return vk::fail(std::string("window creation is not supported here"));
    }
    virtual std::vector<Monitor> monitors() { return {}; }
    // Runs the task on the main thread (inline where there is no event loop). Thread-safe.
    virtual void run_on_main_thread(std::function<void()> task) { task(); }
    // End the application with this exit code. Thread-safe.
    virtual void exit(int code) = 0;
    // A keyed log line was sent with values that leave these placeholders of its text unfilled
    // (commands/events.h): a fault of the code that sent it, on which the tests' handle fails the
    // test. The application shows the line all the same. Thread-safe.
    virtual void unfilled_log_line(std::string_view /*key*/, const std::vector<std::string>& /*missing*/) {}

    // Managed state, looked up by type. Thread-safe.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lk(state_mu_);
        state_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T>
    std::shared_ptr<T> state() const {
        std::lock_guard lk(state_mu_);
        auto it = state_.find(std::type_index(typeid(T)));
        if (it == state_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

protected:
    // The toolkit's delivery of an event that has been masked already.
    virtual vk::status broadcast(std::string_view event, const json& payload) = 0;
    virtual vk::status send_to(std::string_view label, std::string_view event, const json& payload) = 0;

private:
    mutable std::mutex state_mu_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace desktop
