/*
 * Prepares runs of the real npm against the local registry: settings go into the home's variables,
 * args() builds the install request, and the finished folders are checked on disk.
 */
#include "real_npm.h"

namespace testing_support {

void use_test_npm_settings(TempHome& h) {
    h.vars["npm_config_cache"] = (h.root() / "npm-cache").string();
    h.vars["VK_NPM_FETCH_RETRIES"] = "0";
    h.vars["VK_NPM_FETCH_TIMEOUT_MS"] = "20000";
}

json RealNpmWorld::args() const {
    return {{"installDir", install.string()},
            {"nodePath", node.string()},
            {"version", "2026.2.1"},
            {"registry", registry.url("/")}};
}

// Replaces the tarball's reply with 16 bytes every 500 ms, or 32 bytes a second: a tarball of 3840
// bytes would take two minutes.
void hold_tool_tarball(HttpPeer& registry, const NpmTree& tree, const std::string& version) {
    registry.route(tree.tarball.at(version), PeerReply{.body = tree.tool_tgz.at(version),
                                                       .chunk_bytes = 16,
                                                       .chunk_interval = std::chrono::milliseconds(500)});
}

std::vector<std::string> RealNpmWorld::dependencies_in_tree() const {
    std::vector<std::string> out;
    for (const auto& name : tree.dependencies)
        if (std::filesystem::exists(install / "node_modules" / name)) out.push_back(name);
    return out;
}

}  // namespace testing_support
