// The peers of the deploy road: a CDN serving the manifest and the real Node.js 22 archive
// of tests/fakes/prepare.sh, and a local npm registry serving the packed stand-in tool.
// Shared by the deploy-road test and its benchmark.
#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"
#include "http_peer.h"

namespace testing_support {

class DeployPeers {
public:
    // False when the fixtures of tests/fakes/prepare.sh are missing.
    static bool fixtures_present();
    DeployPeers();

    HttpPeer cdn, registry;
    std::filesystem::path archive;  // the Node.js archive the CDN serves
    std::string node_sha256;        // its SHA-256, as the manifest names it
    std::string tool_version;       // the stand-in's version, as the registry serves it

    std::string manifest_url() const { return cdn.url("/manifest.json"); }
    std::string node_url() const;
    std::string registry_url() const { return registry.url("/"); }
};

}  // namespace testing_support
