// The on-disk layout of a deployment, shared by the installers, the uninstall and the
// upgrade: where the tool's entry script and packages sit in an install folder, what a
// private Node.js distribution folder looks like, and where its npm is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace commands::install::layout {

namespace stdfs = std::filesystem;

// The anchor that makes an install folder npm's standard layout root (108 bytes).
inline constexpr std::string_view kAnchorPackageJson =
    "{\n"
    "  \"name\": \"vostrelk-runtime\",\n"
    "  \"private\": true,\n"
    "  \"description\": \"Vostrelk standard npm layout anchor\"\n"
    "}\n";

inline constexpr std::string_view kEntryRel = "node_modules/vostrelk/vostrelk.mjs";

stdfs::path node_modules_dir(const stdfs::path& install_dir);
stdfs::path anchor_file(const stdfs::path& install_dir);
// "<install dir>/node_modules/vostrelk/vostrelk.mjs".
stdfs::path entry_script(const stdfs::path& install_dir);

// A folder name that an official Node.js archive unpacks to ("node-" and anything after it).
bool is_node_dir_name(std::string_view name);
// A real Node.js distribution: a "node-*" folder that holds bin/node. Only these are ever
// cleaned away, so a user's own "node-notes" folder survives.
bool is_node_distribution(const stdfs::path& dir);
// The executable of a Node.js folder: bin/node, else node.exe.
std::optional<stdfs::path> node_executable_in(const stdfs::path& node_folder);
// "<parent of node bin dir>/lib/node_modules/npm/bin/npm-cli.js".
std::optional<stdfs::path> npm_cli_for(const stdfs::path& node_bin_dir);

// Seconds with one decimal, as every timing line prints them ("37.4").
std::string seconds_text(double seconds);

}  // namespace commands::install::layout
