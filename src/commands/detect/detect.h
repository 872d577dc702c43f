// The environment check of the deploy wizard: is the tool deployed, is a port free,
// which Node.js, tool or git is present, which platform this is. Every answer is a
// value; nothing fails. These run on the main thread, so each child gets a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace commands::detect {

// The oldest Node.js major version the tool runs on.
inline constexpr std::uint32_t kMinNodeMajor = 22;
// A child that hangs longer counts as not running, so the window never freezes on it.
inline constexpr std::chrono::seconds kChildTimeLimit{10};

struct DependencyStatus {
    bool installed = false;
    std::optional<std::string> version;
    bool meets_requirement = false;
    std::optional<bool> system_available;  // "node" only
    json to_json() const;
};

struct PortAvailability {
    bool available = false;
    std::uint16_t suggested_port = 0;
    json to_json() const;
};

struct PlatformInfo {
    std::string os, arch, os_version;
    json to_json() const;
};

bool is_vostrelk_deployed();
PortAvailability check_port_available(std::uint16_t port);
DependencyStatus check_dependency(const std::string& name);
PlatformInfo detect_platform();

// The major number of a "v22.14.0"-like text: leading "v"s dropped, the part before the
// first "." read as an unsigned 32-bit number (an optional leading "+").
std::optional<std::uint32_t> major_version(const std::string& text);
// "2.43.0" from "git version 2.43.0 (Apple Git-146)".
std::optional<std::string> git_version_number(const std::string& text);

}  // namespace commands::detect
