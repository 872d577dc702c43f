// Where Node.js and the tool's entry script are. Nothing is cached: every call
// looks at the file system and the environment afresh, so a deployment that
// changes while the application runs is seen by the next call. Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace commands::vostrelk_sdk::discovery {

namespace stdfs = std::filesystem;

// The "bin" folder of the first "node-*" folder of the tools folder that holds "bin/node".
std::optional<stdfs::path> find_deployed_node_dir();
// The first "{element}/node" that exists on PATH. Empty and relative elements are
// skipped: a program is never taken from the working folder.
std::optional<stdfs::path> find_node_on_path();
// The entry script: standalone layout, standard npm layout, beside the deployed
// Node.js, then the user's global npm folder.
std::optional<stdfs::path> find_vostrelk_mjs();

struct Entry {
    stdfs::path node;
    stdfs::path script;
};
// Both Node.js and the entry script, or nothing when either is missing.
std::optional<Entry> find_vostrelk_entry();

// PATH for every child of the tool: the deployed Node.js "bin" folder first.
std::string build_env_path();

// The folder shell integration registers on PATH; the flag is true when it is the
// deployed Node.js "bin" folder.
std::optional<std::pair<stdfs::path, bool>> resolve_shim_dir();

}  // namespace commands::vostrelk_sdk::discovery
