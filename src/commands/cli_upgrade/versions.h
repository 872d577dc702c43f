// What is deployed under a tools folder and the version rules of the tool upgrade.
// Only reads the file system and never fails: whatever cannot be read counts as absent.
// Thread-safe; blocks the calling thread for the directory scans.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace commands::cli_upgrade {

namespace stdfs = std::filesystem;

struct InstalledVersions {
    std::optional<std::string> node;
    std::optional<std::string> vostrelk;
    // The tool's version again, only when the old layout's dependency tree is complete.
    std::optional<std::string> deps;
};

// None, or Some("text") with the text's escapes, as the log lines show optional values.
std::string debug_opt(const std::optional<std::string>& v);

// Under the tools folder get_tools_dir() finds; logs what it found.
InstalledVersions detect_installed_versions_from_deployment();
// V of the best "node-v<V>-<suffix>" folder holding bin/node.
std::optional<std::string> detect_node_version_from_tools_dir(const stdfs::path& tools);
// bin/node of the best "node-*" folder.
std::optional<std::string> find_existing_node(const stdfs::path& tools);
// "version" of tools/vostrelk/node_modules/vostrelk/package.json.
std::optional<std::string> detect_standard_layout_vostrelk_version(const stdfs::path& tools);
// V of an archive named "node-v<V>-...", when V is a valid version (as written).
std::optional<std::string> extract_node_version_from_archive(const stdfs::path& archive);

// Whether `remote` should replace `local`; texts that are no versions always ask for it.
bool is_remote_newer(const std::optional<std::string>& local, const std::string& remote);
// Whether going from `current` to `target` needs a fresh dependency tree (MAJOR or MINOR change).
bool is_big_version_jump(const std::optional<std::string>& current, const std::string& target);

}  // namespace commands::cli_upgrade
