// Which framework commands ("plugin:<plugin>.<command>") each window may call, and the few
// application commands confined to one window. Fixed data built with the application; an
// application command it does not name is open to every window with the bridge.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace desktop {

inline constexpr std::string_view kPluginPrefix = "plugin:";

inline bool is_framework_command(std::string_view name) { return name.substr(0, kPluginPrefix.size()) == kPluginPrefix; }

struct Capability {
    std::string identifier;
    std::string window;  // one exact label; no patterns
    bool local = true;   // pages of the embedded front end only
    std::vector<std::string> commands;  // full names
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
    std::vector<std::string> allowed(std::string_view window) const;
    // True when some capability names the command, so only the windows it names may call it.
    bool governs(std::string_view command) const;
    // The application's two capabilities.
    static const GrantTable& app();

private:
    std::map<std::string, std::vector<Grant>, std::less<>> grants_;
};

// The capabilities of the main window and the popup window.
std::span<const Capability> app_capabilities();

}  // namespace desktop
