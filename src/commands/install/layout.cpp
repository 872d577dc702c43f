/*
 * Builds the paths inside an install folder and looks up Node.js and npm on disk. The path
 * builders only join names, while the lookups pass an error_code, so a file that cannot be checked
 * counts as absent instead of throwing.
 */
#include "commands/install/layout.h"

#include <spdlog/fmt/fmt.h>

#include <system_error>

namespace commands::install::layout {

stdfs::path node_modules_dir(const stdfs::path& install_dir) { return install_dir / "node_modules"; }
stdfs::path anchor_file(const stdfs::path& install_dir) { return install_dir / "package.json"; }
stdfs::path entry_script(const stdfs::path& install_dir) {
    return install_dir / "node_modules" / "vostrelk" / "vostrelk.mjs";
}

// substr() stops at the end of a short name, which then simply compares unequal.
bool is_node_dir_name(std::string_view name) { return name.substr(0, 5) == "node-"; }

bool is_node_distribution(const stdfs::path& dir) {
    std::error_code ec;
    return is_node_dir_name(dir.filename().string()) && stdfs::is_directory(dir, ec) &&
           stdfs::is_regular_file(dir / "bin" / "node", ec);
}

std::optional<stdfs::path> node_executable_in(const stdfs::path& node_folder) {
    std::error_code ec;
    if (stdfs::exists(node_folder / "bin" / "node", ec)) return node_folder / "bin" / "node";
    if (stdfs::exists(node_folder / "node.exe", ec)) return node_folder / "node.exe";
    return std::nullopt;
}

std::optional<stdfs::path> npm_cli_for(const stdfs::path& node_bin_dir) {
    // A root folder is its own parent and gives nothing. For /t/node-v22/bin the result is
    // /t/node-v22/lib/node_modules/npm/bin/npm-cli.js, if it exists.
    if (!node_bin_dir.has_parent_path() || node_bin_dir.parent_path() == node_bin_dir) return std::nullopt;
    auto cli = node_bin_dir.parent_path() / "lib" / "node_modules" / "npm" / "bin" / "npm-cli.js";
    std::error_code ec;
    if (!stdfs::exists(cli, ec)) return std::nullopt;
    return cli;
}

std::string seconds_text(double seconds) { return fmt::format("{:.1f}", seconds); }

}  // namespace commands::install::layout
