// Which commands each window may call: framework commands ("plugin:<plugin>.<command>") and
// application commands alike. Fixed data built with the application. A window runs only what
// its page needs: the main window every application command, the popup window the few its
// page calls, any other window nothing.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace desktop {

inline constexpr std::string_view kPluginPrefix = "plugin:";

inline bool is_framework_command(std::string_view name) {
    return name.substr(0, kPluginPrefix.size()) == kPluginPrefix;
}

struct Capability {
    std::string identifier;
    std::string window;                 // one exact label; no patterns
    bool local = true;                  // pages of the embedded front end only
    std::vector<std::string> commands;  // full names
    bool every_app_command = false;     // also every application command, named or not
};

struct Grant {
    std::string window;
    bool local = true;
};

class GrantTable {
public:
    explicit GrantTable(std::span<const Capability> capabilities);
    // Allowed when some grant of the command names this window and the page is ours (or the grant
    // is not local). Error: the permission text the page receives.
    vk::status check(std::string_view command, std::string_view window, bool local_page) const;
    // The commands named for this window (not those it holds through every_app_command).
    std::vector<std::string> allowed(std::string_view window) const;
    // The application's two capabilities.
    static const GrantTable& app();

private:
    std::map<std::string, std::vector<Grant>, std::less<>> grants_;
    std::vector<Grant> every_app_command_;
};

// The capabilities of the main window and the popup window.
std::span<const Capability> app_capabilities();

}  // namespace desktop
