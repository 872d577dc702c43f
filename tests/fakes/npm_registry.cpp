#include "npm_registry.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <openssl/evp.h>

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
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(b.data()),
                            static_cast<int>(b.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

void serve_npm_package(HttpPeer& peer, const nlohmann::ordered_json& manifest, const std::filesystem::path& tgz) {
    std::ifstream in(tgz, std::ios::binary);
    if (!in) throw std::runtime_error("no package tarball at " + tgz.string());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string data = ss.str();
    const std::string name = manifest.at("name");
    const std::string version = manifest.at("version");
    const std::string file_path = "/" + name + "/-/" + name + "-" + version + ".tgz";
    auto doc = manifest;
    doc["_id"] = name + "@" + version;
    doc["dist"] = {{"tarball", peer.url(file_path)},
                   {"shasum", hex(digest(data, EVP_sha1()))},
                   {"integrity", "sha512-" + base64(digest(data, EVP_sha512()))}};
    nlohmann::ordered_json packument{
        {"name", name}, {"dist-tags", {{"latest", version}}}, {"versions", {{version, doc}}}};
    peer.route("/" + name, PeerReply{.body = packument.dump(), .content_type = "application/json"});
    peer.route(file_path, PeerReply{.body = data});
}

}  // namespace testing_support
