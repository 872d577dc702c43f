// The application's side of start-up: the setup hook, the close handler of the main
// window, the second-launch callback and the tray. Talks to the desktop layer only
// through its interfaces, so all of it runs under test without a display.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "desktop/app_handle.h"
#include "desktop/framework.h"
#include "desktop/tray.h"

namespace vk::app {

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kTrayTooltip = "VostrelkTool";

// The setup hook: start lines, the start switches, "--minimized", the tray.
vk::status setup(desktop::AppHandle& app, desktop::TrayHost& tray, const std::vector<std::string>& args,
                 const std::string& default_icon_png);
// Sets the flags of the three start switches (exact, case-sensitive matches).
void read_start_flags(const std::vector<std::string>& args);

// True lets the close proceed.
bool on_close_requested(desktop::AppHandle& app, desktop::Window& window);
void on_second_instance(desktop::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

vk::status create_tray(desktop::AppHandle& app, desktop::TrayHost& tray, const std::string& icon_png);
void on_tray_menu(desktop::AppHandle& app, const std::string& id);
void on_tray_icon(desktop::AppHandle& app, desktop::TrayIconEvent ev);

// The hooks handed to the framework (setup is filled in by run()).
desktop::Hooks hooks();
// The main window of the configuration.
desktop::WindowConfig main_window_config();

// Ends the process with `code` once the loop is over, at once, even with commands still running:
// their threads and child readers (an npm install streaming its lines) must not hold the process
// after the last window went. The logs are flushed first.
[[noreturn]] void end_process(int code);

}  // namespace vk::app

namespace vk::run {
// The generated application context: identity, the main window, grants, assets, icon.
// Linked into the application only (it needs the generated asset table).
desktop::Context inner();
}  // namespace vk::run
