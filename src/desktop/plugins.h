// The framework's own commands ("plugin:..."), answered by the desktop layer for the
// pages: window control, events, shell open, dialogs, autostart, page logging, app facts.
// Toolkit-free: windows are reached through the application handle, the native
// dialog through a seam that the GTK layer fills in.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_handle.h"
#include "desktop/grants.h"
#include "desktop/ipc_frame.h"

namespace desktop {

struct AppInfo {
    std::string name = "VostrelkTool";
    std::string version = "1.5.2";
    std::string identifier;
    std::string framework_version;
};

// Native dialogs. The callback runs on the main thread once; null: the user cancelled.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void pick_folder(const std::string& title, const std::string& start_dir,
                             std::function<void(std::optional<std::string>)> done) = 0;
};

// Start at login with the given arguments.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual vk::status enable() = 0;
    virtual vk::status disable() = 0;
    virtual vk::result<bool> is_enabled() = 0;
};

// On this machine: an XDG autostart entry in ~/.config/autostart (XDG_CONFIG_HOME honoured).
std::unique_ptr<Autostart> make_xdg_autostart(std::string app_id, std::filesystem::path exe,
                                              std::vector<std::string> args);

// Addresses the shell plugin hands to the system opener: web, mail and telephone only.
bool shell_open_allowed(const std::string& target);

// The record of a run-time window from a page's options; checks what the bridge relies on.
vk::result<WindowConfig> window_config_from_options(const json& options);

class FrameworkCommands {
public:
    FrameworkCommands(AppInfo info, const GrantTable& grants, Dialogs* dialogs, Autostart* autostart)
        : info_(std::move(info)), grants_(grants), dialogs_(dialogs), autostart_(autostart) {}

    // Checks the grant, then answers; resolve is called exactly once, maybe later on the main thread.
    void handle(AppHandle& app, const std::string& window, bool local_page, const std::string& cmd, const json& args,
                std::function<void(vk::ipc::Answer)> resolve) const;

private:
    vk::ipc::Answer window_command(AppHandle& app, const std::string& caller, const std::string& op,
                                   const json& args) const;

    AppInfo info_;
    const GrantTable& grants_;
    Dialogs* dialogs_;
    Autostart* autostart_;
};

// The JSON shape of a monitor for the page.
json monitor_json(const Monitor& m);

}  // namespace desktop
