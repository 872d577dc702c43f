// Test automation: WebDriver's sessions on the main web view, and the `automation:*` hooks the
// real-window tests call from the main page to reach what a driver of one web view cannot (other
// windows' pages, the tray menu, events sent from a worker thread). Only a build configured with
// VK_AUTOMATION (the test build) carries it; without it "--automation" does nothing.
#pragma once

#include <functional>
#include <string>

#include "desktop/gtk/compat.h"
#include "desktop/ipc_frame.h"

namespace desktop::gtk {

#ifdef VK_AUTOMATION
inline constexpr bool kAutomationBuilt = true;
#else
inline constexpr bool kAutomationBuilt = false;
#endif

class GtkApp;

// Main thread: lets WebKitWebDriver start sessions on `ctx`, driving the main window's view.
void allow_automation(WebKitWebContext* ctx, GtkApp& app);

// Main thread: one `automation:*` command from the main page.
void automation_command(GtkApp& app, const std::string& cmd, const json& args,
                        const std::function<void(vk::ipc::Answer)>& resolve);

}  // namespace desktop::gtk
