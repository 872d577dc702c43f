// The hardware-facts seam of the device id. On macOS the facts come from the system tools
// (ioreg, system_profiler, diskutil, networksetup); on Linux this reads their equivalents.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct LinuxHardwareFacts {
    std::optional<std::string> machine_id;   // /etc/machine-id (or the D-Bus copy)
    std::optional<std::string> product;      // DMI product UUID, else serial, else vendor + name, where readable
    std::optional<std::string> root_volume;  // UUID of the file system mounted at /
    std::optional<std::string> mac;          // first interface backed by a device, else first non-loopback one
};

// Reads the facts below `root` ("/" on the machine; a prepared tree in tests). Unreadable facts stay empty.
LinuxHardwareFacts read_linux_hardware_facts(const std::filesystem::path& root = "/");

// True when the macOS hardware tools are reachable on the application PATH (a Mac, or the tests'
// recording stand-ins); otherwise the Linux facts are used.
bool macos_hardware_tools_present();

}  // namespace platform
