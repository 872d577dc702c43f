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

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace desktop {

// Ordered: records keep the key order their protocols give.
using json = nlohmann::ordered_json;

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
};

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Broadcast an event to every window. Thread-safe; events sent from one
    // thread arrive in the order sent.
    virtual vk::status emit(std::string_view event, const json& payload) = 0;
    // Send an event to the window of one label only. Thread-safe.
    virtual vk::status emit_to(std::string_view label, std::string_view event, const json& payload) = 0;
    // The window of this label, or null. Thread-safe.
    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() = 0;
    // End the application with this exit code. Thread-safe.
    virtual void exit(int code) = 0;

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

private:
    mutable std::mutex state_mu_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace desktop
