// A local npm registry on the shared fake peer: the packument of a package at "/<name>"
// (versions, dist.tarball pointing back at the peer, shasum, integrity) and its tarballs.
// That is all npm needs to install it. Beside the single packed stand-in tool, it can
// serve the stand-in at several versions over a small tree of generated dependencies, so
// that the real npm has something to resolve, fetch, count and cut.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "http_peer.h"

namespace testing_support {

// Serves the packed package `tgz` whose package.json is `manifest` (name and version from it).
void serve_npm_package(HttpPeer& peer, const json& manifest, const std::filesystem::path& tgz);

// One version of a package: its package.json and its packed bytes.
struct NpmVersion {
    json manifest;
    std::string tgz;
};
// One packument for every version of a name (the last is "latest") and a tarball each.
// Returns the tarball's path on the peer per version.
std::map<std::string, std::string> serve_npm_versions(HttpPeer& peer, const std::vector<NpmVersion>& versions);

// The stand-in tool (tests/fakes/tool) at each of `versions` and the packages it depends
// on: `deps` tiny ones made here (some scoped, some depending on others), so that an
// install holds deps + 1 packages. Packed in `work`.
struct NpmTree {
    std::vector<std::string> dependencies;        // every package name but the tool's
    std::map<std::string, std::string> tarball;   // the tool's tarball path per version
    std::map<std::string, std::string> tool_tgz;  // and its bytes
};
NpmTree serve_tool_tree(HttpPeer& peer, const std::filesystem::path& work, const std::vector<std::string>& versions,
                        int deps = 28);

}  // namespace testing_support
