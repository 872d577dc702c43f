// The dependency snapshot: a .tar.zst of the finished node_modules tree of one pinned
// tool version. Fetched from the CDN (or taken from disk once it passes the checks),
// hash-checked before it is unpacked, unpacked under strict path rules and verified.
// Blocks the calling task (download, unpacking); keep it off the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/cli_upgrade/manifest.h"
#include "commands/install/node_install.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::cli_upgrade {

namespace stdfs = std::filesystem;

struct SnapshotPackage {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
    std::string version;
};

// The platform package of the component and its address (base without trailing "/").
vk::result<SnapshotPackage> resolve_snapshot_package(const ComponentManifest& c, const std::string& cdn_base_url);

void emit_snapshot_progress(desktop::AppHandle& app, const std::string& stage, std::uint64_t extracted,
                            std::uint64_t total, double percent, const std::string& message);

// Whether an entry path may be unpacked: "node_modules" first, then plain names or ".".
bool is_safe_snapshot_path(std::string_view path);

// Replaces install_dir/node_modules with the archive's tree and checks the result
// against the pinned version. Error: the failed step's text.
vk::status install_member_snapshot_from_archive(desktop::AppHandle& app, const stdfs::path& install_dir,
                                                const stdfs::path& archive, const std::string& target_version);

// The whole snapshot route; true when the snapshot was installed and verified. On false,
// `why` (when given) receives the failed step in a few words for the user.
bool try_member_cdn_snapshot(desktop::AppHandle& app, const stdfs::path& install_dir, const std::string& cdn_base_url,
                             const std::string& target_version, const std::optional<ComponentManifest>& component,
                             const std::optional<stdfs::path>& local_archive, std::string* why = nullptr);

// The command: the snapshot into <installDir>/tools/vostrelk.
vk::result<commands::install::InstallResult> install_member_deps_snapshot(desktop::AppHandle& app,
                                                                          const std::string& manifest_json,
                                                                          const std::string& install_dir);

}  // namespace commands::cli_upgrade
