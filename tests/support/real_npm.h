// A home with the real Node.js 22 and its npm (the fixtures of tests/fakes/prepare.sh) and a
// local registry serving the stand-in tool over a small tree of dependencies: the real npm's
// installs, failures and cancels, as the user's machine sees them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fake_node.h"
#include "http_peer.h"
#include "npm_registry.h"
#include "test_home.h"

namespace testing_support {

// npm's cache for the home's runs is the home's own, so that every run meets the registry
// rather than the user's cache; and a failing npm ends in seconds, not after its retries.
void use_test_npm_settings(TempHome& h);

// The tool's own tarball at `version` comes in for minutes while its dependencies arrive at
// once, so npm is still at work (and has counted some of them) when the test steps in.
void hold_tool_tarball(HttpPeer& registry, const NpmTree& tree, const std::string& version = "2026.2.1");

struct RealNpmWorld {
    TempHome h;
    std::filesystem::path node = unpack_real_node(h.root() / "tools");
    std::filesystem::path install = h.root() / "inst";
    HttpPeer registry;
    NpmTree tree = serve_tool_tree(registry, h.root() / "pack", {"2026.2.1"});

    RealNpmWorld() { use_test_npm_settings(h); }
    // The arguments of an install of the tool at 2026.2.1 into `install` from the registry.
    json args() const;
    void hold() { hold_tool_tarball(registry, tree); }
    // The tool's dependencies found in node_modules.
    std::vector<std::string> dependencies_in_tree() const;
};

}  // namespace testing_support
