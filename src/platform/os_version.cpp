/*
 * Takes the version from the macOS property list if that yields one, else from os-release.
 */
#include "platform/os_version.h"

#include <regex>

#include "core/fsutil.h"
#include "core/text.h"

namespace platform {

std::string os_version() {
    if (auto plist = vk::fs::read_file("/System/Library/CoreServices/SystemVersion.plist")) {
        static const std::regex re("<key>ProductVersion</key>\\s*<string>([0-9.]+)</string>");
        std::smatch m;
        if (std::regex_search(*plist, m, re)) return m[1];
    }
    if (auto rel = vk::fs::read_file("/etc/os-release")) {
        static const std::regex re("(^|\\n)VERSION_ID=\"?([0-9.]+)\"?");
        std::smatch m;
        // Group 1 is only the line start, so the version is group 2: VERSION_ID="22.04" gives
        // 22.04.
        if (std::regex_search(*rel, m, re)) return m[2];
    }
    return "Unknown";
}

}  // namespace platform
