// The GTK layer's run-time windows as later pages use them: external pages with init
// scripts, a navigation callback and a private data store; labels, monitors, titles.
// One framework run per process, so the whole scenario is one test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/logging.h"
#include "desktop/framework.h"
#include "lib/app_shell.h"
#include "test_home.h"

namespace {

using namespace std::chrono_literals;

// Calls f about every 50 ms until it returns true or the limit has passed, so f must bear being
// called repeatedly. The steady clock keeps the limit unaffected by changes to the system time. A
// limit of zero returns false without calling f.
template <class F>
bool poll_until(F f, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (f()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The outside page: reports what its script sees, then tries to leave for the callback address.
constexpr const char* kPage = R"(<!doctype html><meta charset="utf-8"><script>
  fetch('/report', { method: 'POST', body: JSON.stringify({
    injected: window.__injected === 42,
    ipc: typeof window.__VK_IPC__,
    handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vk),
  }) }).then(() => { location.href = 'https://callback.invalid/login-callback?user_token=a%26b&expire_time=5'; });
</script>)";

struct PageServer {
    httplib::Server srv;
    std::thread th;
    int port = 0;
    std::mutex mu;
    std::string report;
    PageServer() {
        srv.Get("/login.html",
                [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
        // Runs on a thread of the server while the scenario polls got(), hence the lock on both
        // sides.
        srv.Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lk(mu);
            report = req.body;
            res.set_content("ok", "text/plain");
        });
        // Binding comes before the thread starts, so the port is known as soon as the constructor
        // returns. A failed bind leaves it negative, which the test checks before going on.
        port = srv.bind_to_any_port("127.0.0.1");
        th = std::thread([this] { srv.listen_after_bind(); });
    }
    ~PageServer() {
        // listen_after_bind() blocks until the server is stopped, so joining first would wait
        // forever.
        srv.stop();
        th.join();
    }
    std::string got() {
        std::lock_guard lk(mu);
        return report;
    }
};

// Runs on the worker thread. A failed ASSERT returns from this function alone, so the caller still
// gets to app.exit().
void scenario(desktop::AppHandle& app, PageServer& pages) {
    auto main = app.get_window("main");
    ASSERT_TRUE(main);
    // Wait until the main window shows the application's own page; rfind with position 0 is a
    // prefix test.
    ASSERT_TRUE(poll_until([&] { return main->url().rfind("vostrelk://localhost/", 0) == 0; })) << main->url();

    std::mutex mu;
    std::vector<std::string> navigations;
    desktop::WindowConfig login;
    login.label = "login";
    login.url = "http://127.0.0.1:" + std::to_string(pages.port) + "/login.html";
    login.title = "扫码登录";
    login.width = 460;
    login.height = 560;
    login.center = true;
    login.ephemeral = true;
    login.init_scripts = {"window.__injected = 42;"};
    // The return value decides: true lets the page load, false cancels it. The login page passes,
    // the callback address is recorded and then refused.
    login.on_navigation = [&](const std::string& url) {
        std::lock_guard lk(mu);
        navigations.push_back(url);
        return url.find("://callback.invalid/") == std::string::npos;
    };
    auto w = app.create_window(login);
    ASSERT_TRUE(w) << w.error();

    ASSERT_TRUE(poll_until([&] { return !pages.got().empty(); }));
    auto rep = sorted_json::parse(pages.got());
    EXPECT_EQ(rep["injected"], true) << "init scripts run before the page's own";
    // The page sends typeof results, so a missing object arrives as the string "undefined".
    EXPECT_EQ(rep["ipc"], "undefined");
    EXPECT_EQ(rep["handler"], "undefined");
    // The page leaves only after its report was answered, so the report's arrival does not yet
    // mean that the navigation was tried.
    ASSERT_TRUE(poll_until([&] {
        std::lock_guard lk(mu);
        return !navigations.empty() && navigations.back().find("callback.invalid/login-callback") != std::string::npos;
    }));
    // Gives a navigation that was wrongly let through time to change the address before it is
    // checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ((*w)->url(), login.url) << "the cancelled navigation never loads";
    EXPECT_EQ((*w)->title().value_or(""), "扫码登录");

    EXPECT_FALSE(app.create_window(login)) << "a label is taken while its window lives";
    desktop::WindowConfig outside_popup;
    // An unused label, so the refusal below cannot come from the duplicate check.
    outside_popup.label = "popup-window";
    outside_popup.url = login.url;
    EXPECT_FALSE(app.create_window(outside_popup)) << "the windows with the bridge show only our pages";

    EXPECT_TRUE((*w)->clear_browsing_data());
    EXPECT_TRUE((*w)->destroy());
    // The window may leave the list some time after destroy() returns. The handle in w outlives
    // it, and calls on it must then report failure.
    EXPECT_TRUE(poll_until([&] { return app.get_window("login") == nullptr; }));
    EXPECT_FALSE((*w)->show()) << "a destroyed window refuses further work";

    auto monitors = app.monitors();
    ASSERT_FALSE(monitors.empty());
    // The test needs a display of exactly 1440 by 900 as the first monitor.
    EXPECT_EQ(monitors[0].width, 1440);
    EXPECT_EQ(monitors[0].height, 900);
    auto m = main->current_monitor();
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->width, 1440);

    EXPECT_TRUE(main->set_title("新标题"));
    EXPECT_EQ(main->title().value_or(""), "新标题");
    EXPECT_TRUE(main->maximize());
    // The window manager applies the change in its own time, so the state is polled. A failed
    // query counts as "not yet" in both polls, hence false as the fallback here and true in the
    // next one.
    EXPECT_TRUE(poll_until([&] { return main->is_maximized().value_or(false); }));
    EXPECT_TRUE(main->unmaximize());
    EXPECT_TRUE(poll_until([&] { return !main->is_maximized().value_or(true); }));
    EXPECT_TRUE(main->hide());
    EXPECT_FALSE(main->is_visible());
    EXPECT_TRUE(main->show());
    EXPECT_TRUE(main->is_visible());
}

TEST(RuntimeWindows, LaterPagesAbilities) {
    testing_support::TempHome home;
    // Done before the log, context and hooks are set up, so whatever they read from HOME comes
    // from the private one.
    home.apply_to_process();
    vk::log::init({.log_dir = {}, .to_stdout = false});
    PageServer pages;
    ASSERT_GT(pages.port, 0);
    auto ctx = vk::run::inner();
    auto hooks = vk::app::hooks();
    // Declared outside the hook so that it can be joined after the framework has returned.
    std::thread worker;
    hooks.setup = [&](desktop::AppHandle& app, desktop::TrayHost&, const std::vector<std::string>&) {
        // The scenario waits for windows that need the framework's loop, so it cannot run inside
        // setup, which has to return first.
        worker = std::thread([&app, &pages] {
            scenario(app, pages);
            // Ends the loop, and with it run_framework(), after a failed scenario too. The exit
            // code has to come back unchanged for the check below.
            app.exit(::testing::Test::HasFailure() ? 1 : 0);
        });
        return vk::status{};
    };
    int code = desktop::run_framework(std::move(ctx), std::move(hooks), {"window_tests"});
    worker.join();
    EXPECT_EQ(code, 0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
