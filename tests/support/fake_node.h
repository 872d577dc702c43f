// Node.js distribution folders for tests: the machine's own node as bin/node and the
// scripted npm (tests/fakes/npm/npm-cli.js) as lib/node_modules/npm.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The machine's node executable (resolved through PATH).
std::string system_node();

// "<parent>/<name>" laid out like an official distribution; returns its bin/node.
std::filesystem::path make_fake_node_dist(const std::filesystem::path& parent,
                                          const std::string& name = "node-v22.14.0-darwin-x64");

}  // namespace testing_support
