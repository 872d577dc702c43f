/*
 * Supplies the callbacks that the desktop framework drives: setup at start, window closes, a
 * second launch, tray events and front-end calls. hooks() binds all of them except setup, which
 * run() adds, and setup builds the tray whose callbacks lead back into on_tray_menu and
 * on_tray_icon. The main window is looked up by its label at each use, so no window pointer is
 * kept here. State shared with other code sits in the atomics of app_settings.
 */
#include "lib/app_shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/service_addresses.h"
#include "desktop/event_names.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "commands/app_settings/app_settings.h"
#include "commands/install/kept_tree.h"
#include "core/logging.h"
#include "core/runtime.h"
#include "lib/ipc.h"
#include "platform/system.h"

namespace vk::app {

namespace {
namespace as = commands::app_settings;

auto lib_log() { return vk::log::get("vostrelk_app_lib"); }

// Compares whole arguments, so "--minimized=1" does not count as "--minimized".
bool has_arg(const std::vector<std::string>& args, const std::string& a) {
    return std::find(args.begin(), args.end(), a) != args.end();
}

// Does nothing when the main window does not exist. Failures of show and focus are dropped, as the
// callers have nobody to report them to.
void show_and_focus_main(desktop::AppHandle& app) {
    if (auto w = app.get_window(kMainLabel)) {
        (void)w->show();
        (void)w->set_focus();
    }
}
}  // namespace

// Switches only turn flags on: an absent one leaves its flag as it was rather than clearing it.
void read_start_flags(const std::vector<std::string>& args) {
    if (has_arg(args, "--skip-npm-install")) as::SKIP_NPM_INSTALL.store(true, std::memory_order_seq_cst);
    if (has_arg(args, "--skip-doctor-fix")) as::SKIP_DOCTOR_FIX.store(true, std::memory_order_seq_cst);
    if (has_arg(args, "--ga4-debug")) as::GA4_DEBUG_MODE.store(true, std::memory_order_seq_cst);
}

vk::status setup(desktop::AppHandle& app, desktop::TrayHost& tray, const std::vector<std::string>& args,
                 const std::string& default_icon_png) {
    lib_log()->info("===== Vostrelk App 启动 =====");
    lib_log()->info("[setup] version=1.5.2, os={}, arch={}", platform::os_name(), platform::arch_name());
    read_start_flags(args);
    // An application ended half-way through an install left the old tool beside its
    // place; until it is back the gateway cannot start. A worker does it, so the window
    // never waits on the disk.
    commands::install::start_deployed_tree_recovery();
    // run.cpp names this same switch in autostart_args, so the two spellings must stay equal.
    if (has_arg(args, "--minimized")) {
        if (auto w = app.get_window(kMainLabel)) (void)w->hide();
    }
    // The tray's status becomes the result of the whole setup, whereas a failed hide above is
    // ignored.
    return create_tray(app, tray, default_icon_png);
}

// Windows other than the main one close at once. For the main one the exit flag is tested before
// the setting: the other way round, a requested exit with close_to_tray on would only hide the
// window.
bool on_close_requested(desktop::AppHandle&, desktop::Window& window) {
    if (window.label() != kMainLabel) return true;
    if (as::EXIT_REQUESTED.load(std::memory_order_seq_cst)) {
        lib_log()->info("===== Vostrelk App 退出（用户请求） =====");
        return true;
    }
    if (!as::read_settings().close_to_tray) return true;
    (void)window.hide();
    lib_log()->info("[window] 主窗口最小化到托盘");
    return false;
}

void on_second_instance(desktop::AppHandle& app, const std::vector<std::string>&, const std::string&) {
    show_and_focus_main(app);
}

vk::status create_tray(desktop::AppHandle& app, desktop::TrayHost& tray, const std::string& icon_png) {
    // Checked first, so a missing icon fails before any menu item has been created.
    if (icon_png.empty()) return vk::fail("the application context has no default window icon");
    auto show = tray.create_item("show", "显示主窗口");
    if (!show) return vk::fail(show.error());
    auto check = tray.create_item("check_update", "检查更新");
    if (!check) return vk::fail(check.error());
    auto quit = tray.create_item("quit", "退出");
    if (!quit) return vk::fail(quit.error());
    auto items = std::make_shared<desktop::TrayMenuItems>(desktop::TrayMenuItems{*show, *check, *quit});
    app.manage(items);
    desktop::TraySpec spec;
    spec.tooltip = kTrayTooltip;
    spec.icon_png = icon_png;
    spec.menu = {{*show}, {*check}, {nullptr}, {*quit}};
    // Both callbacks hold the handle by reference, so the AppHandle must outlive the tray.
    spec.on_menu = [&app](const std::string& id) { on_tray_menu(app, id); };
    spec.on_icon = [&app](desktop::TrayIconEvent ev) { on_tray_icon(app, ev); };
    return tray.create_tray(std::move(spec));
}

// The ids are those given to create_item in create_tray, and an unknown id is ignored.
// "check_update" runs no check itself: it brings the window up and emits an event.
void on_tray_menu(desktop::AppHandle& app, const std::string& id) {
    if (id == "show") {
        show_and_focus_main(app);
    } else if (id == "check_update") {
        show_and_focus_main(app);
        (void)app.emit(desktop::events::kTrayCheckUpdate, nullptr);
    } else if (id == "quit") {
        app.exit(0);
    }
}

void on_tray_icon(desktop::AppHandle& app, desktop::TrayIconEvent ev) {
    if (ev == desktop::TrayIconEvent::double_click) show_and_focus_main(app);
}

desktop::WindowConfig main_window_config() {
    desktop::WindowConfig w;
    // get_window and on_close_requested find the main window by this label; another value would
    // break showing it and closing to the tray.
    w.label = kMainLabel;
    w.url = desktop::resolve_app_url("index.html");
    w.title = "Vostrelk Deployment Assistant";
    w.width = 908;
    w.height = 688;
    w.min_width = 820;
    w.min_height = 620;
    w.center = true;
    w.overlay_title_bar = true;
    w.init_scripts = {vk::services::front_end_script()};
    return w;
}

desktop::Hooks hooks() {
    desktop::Hooks h;
    h.close_requested = on_close_requested;
    h.second_instance = on_second_instance;
    h.invoke = [](desktop::AppHandle& app, vk::ipc::Invoke msg) {
        // The name and the resolver are copied before msg is moved away. dispatch returns false
        // without having answered, so the unknown command must be answered here or its caller
        // would wait on.
        auto name = msg.cmd;
        auto resolve = msg.resolve;
        if (!vk::ipc::Dispatcher::app().dispatch(app, std::move(msg)))
            resolve(vk::ipc::err(vk::ipc::not_found_text(name)));
    };
    return h;
}

void end_process(int code) {
    // std::_Exit runs no destructors or exit handlers and need not flush stdio, so the loggers and
    // then the open C streams are flushed by hand first.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
    // _Exit skips the leak check a sanitized build makes at exit; what the running commands still
    // hold is reachable from their threads and is not reported.
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}

}  // namespace vk::app
