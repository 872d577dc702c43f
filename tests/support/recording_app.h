// An application handle that records what commands send, for tests and the ipc-runner.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/app_handle.h"
#include "desktop/tray.h"

namespace testing_support {

// How a keyed log line whose values leave placeholders of its text unfilled is reported, for the
// ipc-runner's standard error that run_ipc reads.
inline constexpr const char* kUnfilledLogLine = "unfilled log line:";

struct RecordedEvent {
    std::string event;
    std::string target;  // empty: broadcast
    json payload;
};

class RecordingWindow : public desktop::Window {
public:
    explicit RecordingWindow(std::string label) : label_(std::move(label)) {}
    std::string label() const override { return label_; }
    vk::status show() override;
    vk::status hide() override;
    vk::status set_focus() override;
    vk::status close() override;
    bool is_visible() const override;
    // Records "destroy" and removes the window from its application.
    vk::status destroy() override;
    vk::status clear_browsing_data() override;
    std::string url() const override;
    // Place, size and flags as the window was created, at scale 1.
    vk::result<desktop::WindowGeometry> geometry() const override;
    vk::result<desktop::WindowState> state() const override;
    void set_url(std::string url);
    std::vector<std::string> calls() const;

private:
    friend class RecordingApp;
    std::function<void()> on_destroy_;
    std::string url_;
    std::string label_;
    desktop::WindowGeometry geometry_;
    desktop::WindowState state_;
    mutable std::mutex mu_;
    bool visible_ = true;
    std::vector<std::string> calls_;
};

class RecordingMenuItem : public desktop::MenuItem {
public:
    RecordingMenuItem(std::string id, std::string text) : id_(std::move(id)), text_(std::move(text)) {}
    std::string id() const override { return id_; }
    std::string text() const override;
    vk::status set_text(const std::string& text) override;

private:
    std::string id_;
    mutable std::mutex mu_;
    std::string text_;
};

class RecordingApp : public desktop::AppHandle {
public:
    RecordingApp();
    std::shared_ptr<desktop::Window> get_window(std::string_view label) override;
    std::vector<std::string> window_labels() override;
    void exit(int code) override;
    // Fails the running test; outside a test (the ipc-runner) says so on standard error instead.
    void unfilled_log_line(std::string_view key, const std::vector<std::string>& missing) override;
    // Records the configuration and adds a window at its address; a taken label fails.
    vk::result<std::shared_ptr<desktop::Window>> create_window(const desktop::WindowConfig& cfg) override;
    std::vector<desktop::WindowConfig> created_windows() const;
    std::shared_ptr<RecordingWindow> window(const std::string& label);

    // Called for every event as it is sent (the runner prints them).
    void on_event(std::function<void(const RecordedEvent&)> cb);
    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events(const std::string& name) const;
    void clear_events();
    std::optional<int> exit_code() const;
    void add_window(const std::string& label);
    void remove_window(const std::string& label);

private:
    mutable std::mutex mu_;
    std::vector<RecordedEvent> events_;
    std::function<void(const RecordedEvent&)> cb_;
    std::map<std::string, std::shared_ptr<RecordingWindow>, std::less<>> windows_;
    std::optional<int> exit_code_;
    std::vector<desktop::WindowConfig> created_;

protected:
    vk::status broadcast(std::string_view event, const json& payload) override;
    vk::status send_to(std::string_view label, std::string_view event, const json& payload) override;
};

}  // namespace testing_support
