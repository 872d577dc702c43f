/*
 * Builds npm packages and publishes them as routes on an HttpPeer. Each manifest gets the digests
 * of its tarball attached, then the versions of a name share one packument route while each
 * tarball has its own. The tree builder packs small linked dependencies first, then the tool at
 * each version, and passes them all through the same publishing function. The peer's address is
 * written into the tarball URLs, so a packument fits only the peer it was made for.
 */
#include "npm_registry.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "archive_builder.h"

namespace testing_support {

namespace {

std::string digest(const std::string& data, const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string hex(const std::string& b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::string base64(const std::string& b) {
    // EVP_EncodeBlock ends its output with a NUL byte that its return value leaves out, hence the
    // extra byte and the resize. For the 64 bytes of a SHA-512, 4 * (66 / 3) + 1 = 89 is cut to
    // 88.
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

json dist_of(HttpPeer& peer, const std::string& file_path, const std::string& data) {
    // The digests must come from the very bytes the peer serves, as npm refuses a tarball that
    // does not match. shasum is hex text, while integrity encodes the raw digest.
    return {{"tarball", peer.url(file_path)},
            {"shasum", hex(digest(data, EVP_sha1()))},
            {"integrity", "sha512-" + base64(digest(data, EVP_sha512()))}};
}

// "@s/x" is asked for as "/@s%2fx" and its tarball lies at "/@s/x/-/x-1.0.0.tgz".
std::string tarball_path(const std::string& name, const std::string& version) {
    const auto slash = name.find('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return "/" + name + "/-/" + base + "-" + version + ".tgz";
}

std::string packed(const std::filesystem::path& work, const std::string& file,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    ArchiveBuilder b(ArchiveBuilder::Kind::tar_gz);
    for (const auto& [name, data] : files) b.file("package/" + name, data);
    const auto out = work / file;
    b.write(out);
    return read_bytes(out);
}

}  // namespace

void serve_npm_package(HttpPeer& peer, const json& manifest, const std::filesystem::path& tgz) {
    serve_npm_versions(peer, {NpmVersion{manifest, read_bytes(tgz)}});
}

std::map<std::string, std::string> serve_npm_versions(HttpPeer& peer, const std::vector<NpmVersion>& versions) {
    std::map<std::string, std::string> paths;
    if (versions.empty()) return paths;
    // The first manifest names the packument, so all versions must share that name. A manifest
    // without name or version throws.
    const std::string name = versions.front().manifest.at("name");
    json packument{{"name", name}, {"dist-tags", json::object()}, {"versions", json::object()}};
    for (const auto& v : versions) {
        const std::string version = v.manifest.at("version");
        const std::string file_path = tarball_path(name, version);
        auto doc = v.manifest;
        doc["_id"] = name + "@" + version;
        doc["dist"] = dist_of(peer, file_path, v.tgz);
        packument["versions"][version] = doc;
        // Overwritten on each round, so the last entry wins whatever its number: 2.0.0 followed by
        // 1.5.0 leaves 1.5.0 as latest.
        packument["dist-tags"]["latest"] = version;
        peer.route(file_path, PeerReply{.body = v.tgz});
        paths[version] = file_path;
    }
    // A scoped name comes as "@s%2fx"; the peer may see it decoded or not.
    const PeerReply reply{.body = packument.dump(), .content_type = "application/json"};
    peer.route("/" + name, reply);
    if (const auto slash = name.find('/'); slash != std::string::npos)
        peer.route("/" + name.substr(0, slash) + "%2f" + name.substr(slash + 1), reply);
    return paths;
}

NpmTree serve_tool_tree(HttpPeer& peer, const std::filesystem::path& work, const std::vector<std::string>& versions,
                        int deps) {
    std::filesystem::create_directories(work);
    NpmTree tree;
    // A few scoped names among them; the first half is what the tool asks for, each of
    // which asks for one of the second half.
    for (int i = 0; i < deps; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, i % 7 == 3 ? "@vkdeps/part-%02d" : "vk-dep-%02d", i);
        tree.dependencies.emplace_back(n);
    }
    // Rounding up gives each package of the second half one that asks for it. With 28, 0 asks for
    // 14 and 13 for 27; with 5, 0 asks for 3, 1 for 4 and 2 for none.
    const int half = (deps + 1) / 2;
    for (int i = 0; i < deps; ++i) {
        const std::string& name = tree.dependencies[i];
        json pj{{"name", name}, {"version", "1.0.0"}, {"main", "index.js"}};
        if (i < half && i + half < deps) pj["dependencies"] = {{tree.dependencies[i + half], "^1.0.0"}};
        // One install script, so that a run whose scripts were switched off shows it.
        if (i == 0)
            pj["scripts"] = {{"postinstall", "node -e \"require('fs').writeFileSync('installed-by-script', '')\""}};
        // Numbered by index because a scoped name holds a slash.
        const std::string file = "dep-" + std::to_string(i) + ".tgz";
        // The same `pj` goes into the archive and the packument, so what npm resolves agrees with
        // what it unpacks.
        serve_npm_versions(peer, {NpmVersion{pj, packed(work, file,
                                                        {{"package.json", pj.dump(2) + "\n"},
                                                         {"index.js", "module.exports = '" + name + "';\n"}})}});
    }
    const std::filesystem::path tool_dir = std::filesystem::path(VK_FAKES_DIR) / "tool";
    auto base = json::parse(read_bytes(tool_dir / "package.json"));
    std::vector<NpmVersion> tool_versions;
    for (const auto& version : versions) {
        auto pj = base;
        pj["version"] = version;
        json wanted = json::object();
        // Only the first half is asked for directly, replacing any dependencies the base file
        // lists; the rest arrive through it.
        for (int i = 0; i < half; ++i) wanted[tree.dependencies[i]] = "^1.0.0";
        pj["dependencies"] = wanted;
        std::vector<std::pair<std::string, std::string>> files{{"package.json", pj.dump(2) + "\n"}};
        for (const char* f : {"vostrelk.mjs", "gateway.mjs", "README.md"})
            files.emplace_back(f, read_bytes(tool_dir / f));
        const std::string bytes = packed(work, "vostrelk-" + version + ".tgz", files);
        tree.tool_tgz[version] = bytes;
        tool_versions.push_back(NpmVersion{pj, bytes});
    }
    // One call for all versions: each call replaces the whole packument route, so separate calls
    // would leave only the last version listed.
    tree.tarball = serve_npm_versions(peer, tool_versions);
    return tree;
}

}  // namespace testing_support
