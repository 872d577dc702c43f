#include "lib/app_shell.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "commands/app_settings/app_settings.h"
#include "core/logging.h"
#include "core/service_addresses.h"
#include "env_var.h"
#include "lib/ipc.h"
#include "recording_app.h"
#include "test_home.h"

namespace as = commands::app_settings;
using testing_support::RecordingApp;
using testing_support::RecordingMenuItem;
using testing_support::RecordingWindow;

namespace {

// A tray host that keeps what it was given and can be told to fail.
class FakeTray : public desktop::TrayHost {
public:
    std::string fail_item;  // id whose creation fails
    bool fail_icon = false;
    std::vector<std::string> created;
    desktop::TraySpec spec;

    vk::result<std::shared_ptr<desktop::MenuItem>> create_item(const std::string& id,
                                                               const std::string& text) override {
        if (id == fail_item) return vk::fail("cannot make item " + id);
        created.push_back(id);
        return std::shared_ptr<desktop::MenuItem>(std::make_shared<RecordingMenuItem>(id, text));
    }
    vk::status create_tray(desktop::TraySpec s) override {
        if (fail_icon) return vk::fail(std::string("no status area"));
        spec = std::move(s);
        return {};
    }
};

struct LogCapture {
    std::ostringstream out;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    LogCapture() { vk::log::add_sink(sink); }
    ~LogCapture() { vk::log::remove_sink(sink); }
    std::string text() const { return out.str(); }
};

std::vector<std::string> main_calls(RecordingApp& app) {
    return std::static_pointer_cast<RecordingWindow>(app.get_window("main"))->calls();
}

// The setup starts the recovery of an interrupted install on a worker: each case runs in a home
// of its own, which waits for that worker before it goes, and with the start switches cleared.
class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        home.apply_to_process();
        clear_switches();
    }
    void TearDown() override { clear_switches(); }
    static void clear_switches() {
        for (auto* f : {&as::SKIP_NPM_INSTALL, &as::SKIP_DOCTOR_FIX, &as::GA4_DEBUG_MODE}) f->store(false);
    }
    testing_support::TempHome home;
};

TEST_F(Setup, LogsStartLinesReadsSwitchesAndBuildsTheTray) {
    RecordingApp app;
    FakeTray tray;
    LogCapture log;
    std::vector<std::string> args = {"/app/vostrelk-app", "--ga4-debug", "--skip-doctor-fix",   "--ga4-debug",
                                     "--minimizedx",      "--Minimized", "--skip-npm-install=1"};
    ASSERT_TRUE(vk::app::setup(app, tray, args, "png"));
    EXPECT_TRUE(as::GA4_DEBUG_MODE.load());
    EXPECT_TRUE(as::SKIP_DOCTOR_FIX.load());
    EXPECT_FALSE(as::SKIP_NPM_INSTALL.load());
    EXPECT_TRUE(main_calls(app).empty()) << "only an exact --minimized hides the window";
    EXPECT_NE(log.text().find("===== Vostrelk App 启动 ====="), std::string::npos);
    EXPECT_NE(log.text().find("[setup] version=1.5.2, os=macos, arch=x86_64"), std::string::npos);

    EXPECT_EQ(tray.created, (std::vector<std::string>{"show", "check_update", "quit"}));
    EXPECT_EQ(tray.spec.tooltip, "VostrelkTool");
    EXPECT_EQ(tray.spec.icon_png, "png");
    ASSERT_EQ(tray.spec.menu.size(), 4u);
    EXPECT_EQ(tray.spec.menu[0].item->text(), "显示主窗口");
    EXPECT_EQ(tray.spec.menu[1].item->text(), "检查更新");
    EXPECT_EQ(tray.spec.menu[2].item, nullptr);
    EXPECT_EQ(tray.spec.menu[3].item->text(), "退出");
    auto items = app.state<desktop::TrayMenuItems>();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->show, tray.spec.menu[0].item);
}

// The application was ended while an install had the old tool aside: starting it again
// puts the old tool back in place of the half-made one, without holding up the start.
TEST_F(Setup, PutsBackATreeAnInterruptedInstallLeftAside) {
    auto& h = home;
    const auto tool = h.home() / "revirizirer/tools/vostrelk";
    h.write(tool / ".node_modules-before-upgrade/vostrelk/vostrelk.mjs", "// old\n");
    h.write(tool / "node_modules/half/package.json", "{}");
    RecordingApp app;
    FakeTray tray;
    ASSERT_TRUE(vk::app::setup(app, tray, {"app"}, "png"));
    testing_support::wait_for_background_tasks();
    EXPECT_FALSE(std::filesystem::exists(tool / ".node_modules-before-upgrade"));
    EXPECT_EQ(h.read(tool / "node_modules/vostrelk/vostrelk.mjs"), "// old\n");
    EXPECT_FALSE(std::filesystem::exists(tool / "node_modules/half"));
}

TEST_F(Setup, MinimizedHidesTheMainWindow) {
    RecordingApp app;
    FakeTray tray;
    ASSERT_TRUE(vk::app::setup(app, tray, {"app", "--minimized"}, "png"));
    EXPECT_EQ(main_calls(app), (std::vector<std::string>{"hide"}));
}

TEST_F(Setup, FailsWhenTheTrayCannotBeMade) {
    struct Case {
        const char* fail_item;
        bool fail_icon;
        const char* icon;
        const char* error;
    } cases[] = {{"check_update", false, "png", "cannot make item check_update"},
                 {"", true, "png", "no status area"},
                 {"", false, "", "the application context has no default window icon"}};
    for (const auto& c : cases) {
        RecordingApp app;
        FakeTray tray;
        tray.fail_item = c.fail_item;
        tray.fail_icon = c.fail_icon;
        auto r = vk::app::setup(app, tray, {"app"}, c.icon);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(TrayMenu, ItemsActOnTheMainWindowAndTheApplication) {
    RecordingApp app;
    vk::app::on_tray_menu(app, "show");
    EXPECT_EQ(main_calls(app), (std::vector<std::string>{"show", "set_focus"}));
    EXPECT_TRUE(app.events().empty());

    vk::app::on_tray_menu(app, "check_update");
    EXPECT_EQ(main_calls(app), (std::vector<std::string>{"show", "set_focus", "show", "set_focus"}));
    auto ev = app.events("tray-check-update");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_TRUE(ev[0].payload.is_null());
    EXPECT_TRUE(ev[0].target.empty());

    vk::app::on_tray_menu(app, "other");
    vk::app::on_tray_icon(app, desktop::TrayIconEvent::click);
    vk::app::on_tray_icon(app, desktop::TrayIconEvent::enter);
    EXPECT_EQ(main_calls(app).size(), 4u);
    vk::app::on_tray_icon(app, desktop::TrayIconEvent::double_click);
    EXPECT_EQ(main_calls(app).size(), 6u);
    EXPECT_FALSE(app.exit_code());

    vk::app::on_tray_menu(app, "quit");
    EXPECT_EQ(app.exit_code(), 0);
}

TEST(TrayMenu, CheckUpdateEmitsEvenWithoutAMainWindow) {
    RecordingApp app;
    app.remove_window("main");
    vk::app::on_tray_menu(app, "check_update");
    EXPECT_EQ(app.events("tray-check-update").size(), 1u);
}

TEST(TrayMenu, UpdateTrayMenuRetitlesTheItemsTheSetupMade) {
    RecordingApp app;
    FakeTray tray;
    ASSERT_TRUE(vk::app::setup(app, tray, {"app"}, "png"));
    std::optional<vk::ipc::Answer> got;
    vk::ipc::Dispatcher::app().dispatch(app, {"update_tray_menu",
                                              {{"showText", ""}, {"checkUpdateText", "Check"}, {"quitText", "Quit"}},
                                              "main",
                                              [&](const vk::ipc::Answer& a) { got = a; }});
    ASSERT_TRUE(got && got->ok) << (got ? got->value.dump() : "no answer");
    EXPECT_EQ(tray.spec.menu[0].item->text(), "");
    EXPECT_EQ(tray.spec.menu[1].item->text(), "Check");
    EXPECT_EQ(tray.spec.menu[3].item->text(), "Quit");
}

struct CloseCase {
    const char* name;
    const char* settings;  // null: no file
    bool proceeds;
};

class CloseMain : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseMain, HidesToTheTrayUnlessTheSettingIsOff) {
    testing_support::TempHome h;
    h.apply_to_process();
    auto c = GetParam();
    if (c.settings) h.write(".vostrelk/app_settings.json", c.settings);
    RecordingApp app;
    LogCapture log;
    auto main = app.get_window("main");
    EXPECT_EQ(vk::app::on_close_requested(app, *main), c.proceeds);
    bool hidden = !main->is_visible();
    EXPECT_EQ(hidden, !c.proceeds);
    EXPECT_EQ(log.text().find("[window] 主窗口最小化到托盘") != std::string::npos, !c.proceeds);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseMain,
                         ::testing::Values(CloseCase{"no_file", nullptr, false},
                                           CloseCase{"damaged_file", "{\"close_to_tray\": tr", false},
                                           CloseCase{"wrong_type", "{\"close_to_tray\": \"no\"}", false},
                                           CloseCase{"on", "{\"close_to_tray\": true}", false},
                                           CloseCase{"off", "{\"close_to_tray\": false}", true}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(CloseMain, OtherWindowsAreNotIntercepted) {
    RecordingApp app;
    app.add_window("popup-window");
    auto popup = app.get_window("popup-window");
    EXPECT_TRUE(vk::app::on_close_requested(app, *popup));
    EXPECT_TRUE(std::static_pointer_cast<RecordingWindow>(popup)->calls().empty());
}

// request_exit sets a flag that is never cleared: the case runs in a child process.
TEST(CloseMainDeathTest, AfterRequestExitTheCloseProceedsWithTheExitLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing_support::TempHome h;
            h.apply_to_process();
            h.write(".vostrelk/app_settings.json", "{\"close_to_tray\": true}");
            RecordingApp app;
            LogCapture log;
            std::optional<vk::ipc::Answer> got;
            vk::ipc::Dispatcher::app().dispatch(
                app, {"request_exit", {}, "main", [&](const vk::ipc::Answer& a) { got = a; }});
            bool ok = got && got->ok && vk::app::on_close_requested(app, *app.get_window("main")) &&
                      log.text().find("===== Vostrelk App 退出（用户请求） =====") != std::string::npos &&
                      main_calls(app).empty();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SecondLaunch, ShowsAndFocusesTheMainWindowAndIgnoresItsSwitches) {
    RecordingApp app;
    vk::app::on_second_instance(app, {"app", "--skip-npm-install"}, "/tmp");
    EXPECT_EQ(main_calls(app), (std::vector<std::string>{"show", "set_focus"}));
    EXPECT_FALSE(as::SKIP_NPM_INSTALL.load());
    app.remove_window("main");
    vk::app::on_second_instance(app, {}, "");  // nothing to show: skipped silently
}

TEST(MainWindow, ConfigurationOfTheStartWindow) {
    auto w = vk::app::main_window_config();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Vostrelk Deployment Assistant");
    EXPECT_EQ(w.width, 908);
    EXPECT_EQ(w.height, 688);
    EXPECT_EQ(w.min_width, 820);
    EXPECT_EQ(w.min_height, 620);
    EXPECT_TRUE(w.center);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.decorations && w.resizable && w.overlay_title_bar);  // one title bar: the page's
    EXPECT_EQ(w.url, "vostrelk://localhost/index.html");
}

TEST(MainWindow, PublishesServiceOverridesToThePageAsDataOnly) {
    using testing_support::EnvVar;
    const EnvVar report("VOSTRELK_EVENT_REPORT_BASE", "http://127.0.0.1:9/\"); alert(1); (\"\u2028");
    const EnvVar registry("PELVASK_API_BASE", "");  // empty: the built-in address stays
    const EnvVar cdn("VOSTRELK_CDN_BASE", nullptr);
    auto o = vk::services::front_end_overrides();
    EXPECT_EQ(o.value("eventReportBaseUrl", ""), "http://127.0.0.1:9/\"); alert(1); (\"\u2028");
    EXPECT_FALSE(o.contains("pelvaskApiBase"));
    EXPECT_FALSE(o.contains("cdnBaseUrl"));
    const auto script = vk::services::front_end_script();
    const std::string prefix = "window.__VK_SERVICES__ = Object.freeze(";
    ASSERT_EQ(script.rfind(prefix, 0), 0u);
    const auto literal = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    EXPECT_EQ(json::parse(literal), o);  // one JSON value, nothing outside it
    EXPECT_EQ(literal.find("\u2028"), std::string::npos);
    auto w = vk::app::main_window_config();
    ASSERT_EQ(w.init_scripts.size(), 1u);
    EXPECT_EQ(w.init_scripts[0], script);
}

}  // namespace
