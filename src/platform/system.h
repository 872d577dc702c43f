// Seams to the host system: facts the macOS product gets from its frameworks and
// tools, answered here from Linux equivalents. The names of the system tools the
// commands run live in one place (tools()) so a platform or a test can change them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace platform {

// The application identifier; it names the application's own folders.
inline constexpr const char* kAppIdentifier = "com.rivoxen.vostrelktool";

struct Tools {
    std::string opener;  // the system's default opener for paths and URLs
    std::string ioreg = "ioreg";
    std::string system_profiler = "system_profiler";
    std::string diskutil = "diskutil";
    std::string networksetup = "networksetup";
    std::string ifconfig = "ifconfig";
    std::string osascript = "osascript";  // Terminal and administrator prompts
    // The bundle swap of the application's own update.
    std::string codesign = "codesign";
    std::string touch = "touch";
    std::string xattr = "xattr";
    std::string lsregister =
        "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister";
    std::string shell = "/bin/sh";
};
// Thread-safe to read; set only before threads start (tests, start-up).
Tools& tools();

struct Disk {
    std::string mount_point;  // raw bytes of the mount point
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
};
// The mounted disks in the system's order, freshly read. Only mount points `wanted`
// accepts (all when it is empty) are asked for their sizes: asking a stale network
// mount can block for ever.
std::vector<Disk> list_disks(const std::function<bool(const std::string& mount_point)>& wanted = {});

// Hands a path or URL to the system's default opener. Error: the opener's text.
vk::status open_with_system(const std::string& target);

// Whether the session has a message bus of its own (its address in the environment, or the
// per-user socket). Without one, GLib's first user of the session bus runs `dbus-launch`,
// forking the whole process, on whatever thread asked.
bool session_bus_configured();

// Whether drawing can use a graphics processor. Without one, OpenGL falls back to a software
// renderer that redraws the whole window on every processor for each frame, which costs more
// than painting the changed region on the main thread. `devices` is the folder of render nodes.
bool graphics_hardware_available(const std::filesystem::path& devices = "/dev/dri");

// The application's data folder and log folder (created on demand by their users).
std::filesystem::path app_data_dir();
std::filesystem::path app_log_dir();

// Operating-system facts for log lines and records: the target's names.
std::string os_name();    // "macos"
std::string arch_name();  // "x86_64"

}  // namespace platform
