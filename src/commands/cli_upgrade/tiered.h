// The in-place upgrade of the tool (and its private Node.js) in tiers: the dependency
// snapshot or npm, each the other's fallback; then the old layout's migration, the fixing
// doctor and the gateway start. A cancelled upgrade, or one whose every tier failed, puts
// the tool's previous dependency tree back and starts the gateway on it. Blocks the
// calling task for its whole run.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::cli_upgrade {

namespace stdfs = std::filesystem;

// Set by cancel_install_cli_upgrade, cleared by every upgrade start; read by no step.
inline std::atomic<bool> INSTALL_CANCELLED{false};
// Read (and cleared) once, when the npm step ended with "cancelled".
inline std::atomic<bool> UPGRADE_SWITCH_TO_SNAPSHOT{false};

struct UpgradeArgs {
    std::string manifest_json;
    std::string install_dir;
    std::optional<std::string> node_archive;
    std::optional<std::string> target_node_version;
    std::optional<std::string> registry;
    bool use_cdn_snapshot = false;
    std::optional<std::string> snapshot_archive;
};

struct UpgradeResult {
    bool success = false;
    std::vector<std::string> updated_components;
    std::optional<std::string> error;
    json to_json() const;
};

vk::result<UpgradeResult> install_cli_upgrade_tiered(desktop::AppHandle& app, const UpgradeArgs& args);
UpgradeResult handle_install_cancelled(desktop::AppHandle& app, const std::vector<std::string>& updated);

void record_migration_event(desktop::AppHandle& app, const std::string& outcome, const std::string& detail);
// Deletes tools/vostrelk/package once the standard layout holds the target version. Never fails.
void migrate_old_package_layout(desktop::AppHandle& app, const stdfs::path& tools, const std::string& target);

void cancel_install_cli_upgrade(desktop::AppHandle& app);
void request_upgrade_snapshot_switch();

}  // namespace commands::cli_upgrade
