// The desktop framework as start-up sees it: a context record, the hooks of the
// application, and run(). The GTK layer implements run_framework(); nothing here
// names a toolkit type.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/app_handle.h"
#include "desktop/assets.h"
#include "desktop/grants.h"
#include "desktop/ipc_frame.h"
#include "desktop/plugins.h"
#include "desktop/tray.h"

namespace desktop {

struct Context {
    AppInfo info;
    std::vector<WindowConfig> windows;  // created at start
    const AssetTable* assets = nullptr;
    const GrantTable* grants = nullptr;
    std::string default_icon_png;  // 32 x 32
    std::vector<std::string> autostart_args;
};

struct Hooks {
    // Once, on the main thread, when the loop is ready. A failure ends the process.
    std::function<vk::status(AppHandle&, TrayHost&, const std::vector<std::string>& args)> setup;
    // A close request of a window; false keeps it open. Main thread.
    std::function<bool(AppHandle&, Window&)> close_requested;
    // Another launch of the program; its arguments and working folder. Main thread.
    std::function<void(AppHandle&, const std::vector<std::string>&, const std::string&)> second_instance;
    // An application command from a page; framework commands never get here.
    std::function<void(AppHandle&, vk::ipc::Invoke)> invoke;
};

// What the toolkit's own processes must find in the environment: first thing in main(), before
// any thread starts.
void prepare_environment();

// Runs until the last window is gone or exit() is called; returns the exit code.
// A second instance tells the first and returns 0 at once.
int run_framework(Context ctx, Hooks hooks, std::vector<std::string> args);

}  // namespace desktop
