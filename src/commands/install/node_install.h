// The private Node.js: unpacking an official archive into a tools folder, finding its
// executable and clearing away the distributions it supersedes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::install {

namespace stdfs = std::filesystem;

// The outcome of an install step; its JSON always has all three keys ("error" null when none).
struct InstallResult {
    bool success = false;
    std::string path;
    std::optional<std::string> error;
    json to_json() const;
};

// Unpacks a ".tar.gz"/".tgz" or ".zip" Node.js archive into install_dir (created when
// missing), then keeps only the Node.js folder it produced. Error: the step's text.
vk::result<InstallResult> silent_install_node(desktop::AppHandle& app, const std::string& archive_path,
                                              const std::string& install_dir);

// The executable of the first Node.js folder of dir, in name order.
std::optional<std::string> find_node_binary(const stdfs::path& dir);

// Deletes every Node.js distribution (a "node-*" folder holding bin/node) of dir except
// the one that holds node_exe.
void cleanup_old_node_dirs(const stdfs::path& dir, const stdfs::path& node_exe);

}  // namespace commands::install
