// The component manifest the front end fetches from the CDN and passes along as text:
// which Node.js and which tool-with-dependencies are current and where their packages lie.
// Read strictly and anew by every command that gets it; never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/result.h"

namespace commands::cli_upgrade {

// The one platform whose packages are looked up (a constant of this build, not the host's).
inline constexpr const char* kPlatformKey = "darwin-x64";

struct PackageInfo {
    std::string url;  // relative to cdn_base_url
    std::uint64_t size = 0;
    std::string sha256;
};

struct ComponentManifest {
    std::string version;
    std::unordered_map<std::string, PackageInfo> packages;
};

struct Manifest {
    std::string cdn_base_url;
    std::optional<std::string> updated_at;
    std::optional<ComponentManifest> node;
    std::optional<ComponentManifest> vostrelk_with_deps;
};

// Error: the reader's message, "<description> at line L column C".
vk::result<Manifest> parse_manifest(std::string_view text);

// "<base>/<url>", both unchanged.
std::string package_address(const Manifest& m, const PackageInfo& p);
// The package under kPlatformKey, exact and case-sensitive.
const PackageInfo* platform_package(const ComponentManifest& c);

// The component's version as the update check and the upgrade both compare it: blanks
// around it dropped ("" for no component), so an installed version is never offered again.
std::string offered_version(const std::optional<ComponentManifest>& c);

// The command error of every consumer: "manifest 解析失败: " + the reader's message.
inline std::string manifest_error(const std::string& reader_message) { return "manifest 解析失败: " + reader_message; }

}  // namespace commands::cli_upgrade
