/*
 * Fills two local HTTP peers from the fixture files, so that a deployment can run against them.
 * The constructor hashes and measures the very bytes that the CDN peer will serve and writes both
 * into the manifest, which keeps the two in agreement. Call fixtures_present() first, because the
 * constructor does not report a missing archive.
 */
#include "deploy_peers.h"

#include "core/fsutil.h"
#include "npm_registry.h"

namespace testing_support {

namespace {

namespace stdfs = std::filesystem;

const stdfs::path kCache = stdfs::path(VK_FAKES_DIR) / ".cache";
// There is no leading slash because the manifest's base URL already ends in one. The route and
// node_url() add their own.
constexpr const char* kNodeRel = "node/v22.14.0/node-v22.14.0-darwin-x64.tar.gz";

json tool_manifest() {
    // An unreadable file becomes an empty object and so an empty version, which fixtures_present()
    // takes as missing. Malformed JSON throws.
    return json::parse(vk::fs::read_file(stdfs::path(VK_FAKES_DIR) / "tool/package.json").value_or("{}"));
}

stdfs::path tool_tgz(const std::string& version) { return kCache / ("vostrelk-" + version + ".tgz"); }

}  // namespace

bool DeployPeers::fixtures_present() {
    const std::string version = tool_manifest().value("version", "");
    return stdfs::exists(kCache / "node-v22.14.0-darwin-x64.tar.gz") && !version.empty() &&
           stdfs::exists(tool_tgz(version));
}

DeployPeers::DeployPeers() : archive(kCache / "node-v22.14.0-darwin-x64.tar.gz") {
    const auto tool = tool_manifest();
    tool_version = tool.value("version", "");
    const std::string node_bytes = vk::fs::read_file(archive).value_or(std::string());
    node_sha256 = sha256_hex(node_bytes);
    // The tool is listed with a version but no packages, so this manifest offers no download of
    // it. The registry peer serves the package instead.
    const json manifest{
        {"updated_at", "2026-01-15T00:00:00Z"},
        {"cdn_base_url", cdn.url("/")},
        {"node",
         {{"version", "22.14.0"},
          {"packages", {{"darwin-x64", {{"url", kNodeRel}, {"size", node_bytes.size()}, {"sha256", node_sha256}}}}}}},
        {"vostrelk_with_deps", {{"version", tool_version}, {"packages", json::object()}}}};
    cdn.route("/manifest.json", PeerReply{.body = manifest.dump(), .content_type = "application/json"});
    cdn.route(std::string("/") + kNodeRel, PeerReply{.body = node_bytes});
    serve_npm_package(registry, tool, tool_tgz(tool_version));
}

std::string DeployPeers::node_url() const { return cdn.url(std::string("/") + kNodeRel); }

}  // namespace testing_support
