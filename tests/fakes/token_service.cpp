/*
 * Signs requests the way the bridge expects and sets up the two local peers. The bridge's guard
 * recomputes the signature of a POST and either returns nothing, which is no objection, or a 401
 * reply. apply puts the peer's address into the home's variables, so call it before the
 * application is started with that home.
 */
#include "token_service.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace testing_support {

std::string bridge_signature(const std::string& key, const std::string& body, const std::string& timestamp) {
    const std::string msg = body + timestamp;
    // The buffer fits the largest digest OpenSSL offers. HMAC sets len to the bytes used, 32 for
    // SHA-256, so the result has 64 hex characters.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(msg.data()),
         msg.size(), mac, &len);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 15];
    }
    return out;
}

FakeTokenBridge::FakeTokenBridge(std::string k) : key(std::move(k)) {
    peer.route("/health", PeerReply{.body = "ok"});
    // The guard holds its own copy of the key. Changing the member later alters what apply hands
    // out, not what is checked here.
    peer.guard([key = key](const RecordedRequest& r) -> std::optional<PeerReply> {
        if (r.method != "POST") return std::nullopt;
        const bool signed_req = r.has_header("X-Bridge-Signature") || r.has_header("X-Bridge-Timestamp");
        bool good = key.empty() ? !signed_req
                                : r.header("X-Bridge-Signature") ==
                                      bridge_signature(key, r.body, r.header("X-Bridge-Timestamp"));
        if (good) return std::nullopt;
        return PeerReply{.status = 401, .body = R"({"message":"签名无效"})", .content_type = "application/json"};
    });
}

void FakeTokenBridge::apply(TempHome& home) const {
    home.vars["AI_TOKEN_BRIDGE_BASE"] = peer.url("");
    home.vars["AI_TOKEN_BRIDGE_SIGN_KEY"] = key;
}

std::vector<json> FakeTokenBridge::bodies(const std::string& path) const {
    std::vector<json> out;
    for (const auto& r : peer.requests(path)) out.push_back(json::parse(r.body));
    return out;
}

void FakeAiGateway::apply(TempHome& home) const { home.vars["NEW_API_BASE"] = peer.url(""); }

void FakeAiGateway::models(const std::vector<std::string>& ids, int status) {
    json data = json::array();
    for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}});
    peer.route("/v1/models", PeerReply{.status = status,
                                       .body = json{{"object", "list"}, {"data", data}}.dump(),
                                       .content_type = "application/json"});
}

}  // namespace testing_support
