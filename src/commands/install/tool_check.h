// What an install must show before it is called done: the program it put in place runs and
// answers the version it was meant to be. The Node.js install, the tool's npm and snapshot
// installs and the tool upgrade all ask here, so none of them claims on a file's presence alone.
// Each call starts one short child process and blocks until it answers; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace commands::install {

namespace stdfs = std::filesystem;

// Whether a "--version" answer names `version`: the whole answer, or its last word
// ("vostrelk 2026.2.1"), with or without a leading "v".
bool names_version(std::string_view answer, std::string_view version);

// The tool's entry script run with `node` and asked for its version. The error says why not:
// it cannot start, it fails, or it answers another version.
vk::status tool_answers(const stdfs::path& node, const stdfs::path& entry, const std::string& version);

// A Node.js executable asked for its version: it must start, exit 0 and answer "v<X.Y.Z>",
// and that version when one is given.
vk::status node_answers(const stdfs::path& exe, const std::optional<std::string>& version);

// The Node.js a tool installed under `tools` runs with: the private distribution there, else
// the one a child's bare "node" would get.
std::optional<stdfs::path> node_for_tools(const stdfs::path& tools);

}  // namespace commands::install
