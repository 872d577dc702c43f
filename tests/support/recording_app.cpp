/*
 * Stands in for the desktop application by keeping its windows, events and exit code in memory
 * instead of showing anything. Events sent by the code under test are stored and then passed to an
 * optional listener, while windows note the calls made on them for a test to read back. The
 * application and each window guard their state with a mutex of their own, and callbacks run after
 * the lock is released, since these mutexes are not recursive.
 */
#include "recording_app.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace testing_support {

vk::status RecordingWindow::show() {
    std::lock_guard lk(mu_);
    visible_ = true;
    calls_.push_back("show");
    return {};
}
vk::status RecordingWindow::hide() {
    std::lock_guard lk(mu_);
    visible_ = false;
    calls_.push_back("hide");
    return {};
}
vk::status RecordingWindow::set_focus() {
    std::lock_guard lk(mu_);
    calls_.push_back("set_focus");
    return {};
}
// Closing is merely noted: the window stays visible and stays in its application, unlike after a
// destroy() that has a callback.
vk::status RecordingWindow::close() {
    std::lock_guard lk(mu_);
    calls_.push_back("close");
    return {};
}
bool RecordingWindow::is_visible() const {
    std::lock_guard lk(mu_);
    return visible_;
}
vk::status RecordingWindow::destroy() {
    // The callback erases the application's reference to this window, which may be the last one.
    // It therefore runs from a local copy and outside the lock, so that neither the running
    // function nor a held mutex is destroyed with the window.
    std::function<void()> gone;
    {
        std::lock_guard lk(mu_);
        calls_.push_back("destroy");
        gone = on_destroy_;
    }
    if (gone) gone();
    return {};
}
vk::status RecordingWindow::clear_browsing_data() {
    std::lock_guard lk(mu_);
    calls_.push_back("clear_browsing_data");
    return {};
}
std::string RecordingWindow::url() const {
    std::lock_guard lk(mu_);
    return url_;
}
vk::result<desktop::WindowGeometry> RecordingWindow::geometry() const {
    std::lock_guard lk(mu_);
    return geometry_;
}
vk::result<desktop::WindowState> RecordingWindow::state() const {
    std::lock_guard lk(mu_);
    return state_;
}
void RecordingWindow::set_url(std::string url) {
    std::lock_guard lk(mu_);
    url_ = std::move(url);
}
std::vector<std::string> RecordingWindow::calls() const {
    std::lock_guard lk(mu_);
    return calls_;
}

std::string RecordingMenuItem::text() const {
    std::lock_guard lk(mu_);
    return text_;
}
vk::status RecordingMenuItem::set_text(const std::string& text) {
    std::lock_guard lk(mu_);
    text_ = text;
    return {};
}

RecordingApp::RecordingApp() {
    // Windows made by add_window get no destroy callback, so destroying "main" is recorded but
    // leaves it in the list until remove_window is called.
    add_window("main");
    auto items = std::make_shared<desktop::TrayMenuItems>();
    items->show = std::make_shared<RecordingMenuItem>("show", "显示主窗口");
    items->check_update = std::make_shared<RecordingMenuItem>("check_update", "检查更新");
    items->quit = std::make_shared<RecordingMenuItem>("quit", "退出");
    manage(items);
}

vk::status RecordingApp::broadcast(std::string_view event, const json& payload) {
    std::function<void(const RecordedEvent&)> cb;
    RecordedEvent ev{std::string(event), "", payload};
    {
        std::lock_guard lk(mu_);
        events_.push_back(ev);
        // The listener is copied under the lock and called after it, so it may itself read
        // events() or send another event without a deadlock. The event is stored first and is
        // already visible to it.
        cb = cb_;
    }
    if (cb) cb(ev);
    return {};
}

vk::status RecordingApp::send_to(std::string_view label, std::string_view event, const json& payload) {
    std::function<void(const RecordedEvent&)> cb;
    RecordedEvent ev{std::string(event), std::string(label), payload};
    {
        std::lock_guard lk(mu_);
        // An unknown label fails before anything is stored, so neither events() nor the listener
        // sees the event.
        if (!windows_.count(label)) return vk::fail("window not found: " + std::string(label));
        events_.push_back(ev);
        cb = cb_;
    }
    if (cb) cb(ev);
    return {};
}

std::shared_ptr<desktop::Window> RecordingApp::get_window(std::string_view label) {
    std::lock_guard lk(mu_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> RecordingApp::window_labels() {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    // The map keeps labels sorted, so they come in alphabetical order, not in the order of
    // creation.
    for (auto& [k, _] : windows_) out.push_back(k);
    return out;
}

void RecordingApp::unfilled_log_line(std::string_view key, const std::vector<std::string>& missing) {
    // For key k with a and b missing the report reads "unfilled log line: k has no value for {a}
    // {b}". run_ipc searches the runner's standard error for that opening, so both sides share the
    // constant.
    std::string report = std::string(kUnfilledLogLine) + " " + std::string(key) + " has no value for";
    for (const auto& name : missing) report += " {" + name + "}";
    if (::testing::UnitTest::GetInstance()->current_test_info()) {
        ADD_FAILURE() << report;
    } else {
        std::fprintf(stderr, "%s\n", report.c_str());
    }
}

void RecordingApp::exit(int code) {
    std::lock_guard lk(mu_);
    // The process goes on running; a later call overwrites the code.
    exit_code_ = code;
}

vk::result<std::shared_ptr<desktop::Window>> RecordingApp::create_window(const desktop::WindowConfig& cfg) {
    std::lock_guard lk(mu_);
    // The check and the insertion below happen under one lock, so two threads cannot both create
    // the same label.
    if (windows_.count(cfg.label)) return vk::fail("a window with label `" + cfg.label + "` already exists");
    auto w = std::make_shared<RecordingWindow>(cfg.label);
    // The window's fields are set without its own lock, which is fine while no other thread can
    // reach it: it enters the map further down.
    w->url_ = desktop::resolve_app_url(cfg.url);
    auto& g = w->geometry_;
    // Inner and outer rectangles are equal, as no frame is drawn, and a position left out of the
    // configuration becomes 0.
    g.inner_x = g.outer_x = static_cast<int>(cfg.x.value_or(0));
    g.inner_y = g.outer_y = static_cast<int>(cfg.y.value_or(0));
    g.inner_width = g.outer_width = static_cast<int>(cfg.width);
    g.inner_height = g.outer_height = static_cast<int>(cfg.height);
    w->state_ = {cfg.always_on_top, cfg.focus, cfg.decorations, cfg.resizable, false, false};
    // The callback holds a plain pointer to the application, so a window kept by a test must not
    // be destroyed through destroy() once the application is gone.
    w->on_destroy_ = [this, label = cfg.label] { remove_window(label); };
    windows_[cfg.label] = w;
    created_.push_back(cfg);
    return std::shared_ptr<desktop::Window>(w);
}

std::vector<desktop::WindowConfig> RecordingApp::created_windows() const {
    std::lock_guard lk(mu_);
    return created_;
}

std::shared_ptr<RecordingWindow> RecordingApp::window(const std::string& label) {
    std::lock_guard lk(mu_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

void RecordingApp::on_event(std::function<void(const RecordedEvent&)> cb) {
    std::lock_guard lk(mu_);
    // Replaces the previous listener; events sent earlier are not repeated to the new one.
    cb_ = std::move(cb);
}

std::vector<RecordedEvent> RecordingApp::events() const {
    std::lock_guard lk(mu_);
    return events_;
}

std::vector<RecordedEvent> RecordingApp::events(const std::string& name) const {
    std::lock_guard lk(mu_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_)
        if (e.event == name) out.push_back(e);
    return out;
}

void RecordingApp::clear_events() {
    std::lock_guard lk(mu_);
    events_.clear();
}

std::optional<int> RecordingApp::exit_code() const {
    std::lock_guard lk(mu_);
    return exit_code_;
}

void RecordingApp::add_window(const std::string& label) {
    std::lock_guard lk(mu_);
    // Unlike create_window, a taken label does not fail: a fresh window takes its place, and
    // holders of the old one keep an object the application no longer lists.
    windows_[label] = std::make_shared<RecordingWindow>(label);
}

void RecordingApp::remove_window(const std::string& label) {
    std::lock_guard lk(mu_);
    windows_.erase(label);
}

}  // namespace testing_support
