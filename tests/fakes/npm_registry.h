// A local npm registry on the shared fake peer: the packument of one package at
// "/<name>" (versions, dist.tarball pointing back at the peer, shasum, integrity) and
// its tarball. That is all npm needs to install it.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "http_peer.h"

namespace testing_support {

// Serves the packed package `tgz` whose package.json is `manifest` (name and version from it).
void serve_npm_package(HttpPeer& peer, const nlohmann::ordered_json& manifest, const std::filesystem::path& tgz);

}  // namespace testing_support
