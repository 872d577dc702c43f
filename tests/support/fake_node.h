// Node.js distribution folders for tests: the machine's own node with the scripted npm
// (tests/fakes/npm/npm-cli.js) as lib/node_modules/npm, or the real Node.js 22 with its
// real npm from the fixtures of tests/fakes/prepare.sh.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The machine's node executable (resolved through PATH).
std::string system_node();

// "<parent>/<name>" laid out like an official distribution; returns its bin/node.
std::filesystem::path make_fake_node_dist(const std::filesystem::path& parent,
                                          const std::string& name = "node-v22.14.0-darwin-x64");

// The fixture archive of the real Node.js 22 with its npm; false when prepare.sh has not run.
bool real_node_present();
// The real Node.js unpacked as "<parent>/node-v22.14.0-darwin-x64"; returns its bin/node,
// or an empty path when the archive is missing or does not unpack.
std::filesystem::path unpack_real_node(const std::filesystem::path& parent);

// Whether an npm run with "--prefix <prefix>" on its command line is still going.
bool npm_runs_for(const std::filesystem::path& prefix);
// Waits, as long as a busy machine needs, for such a run to end; false if one still goes.
bool npm_ends_for(const std::filesystem::path& prefix);

}  // namespace testing_support
