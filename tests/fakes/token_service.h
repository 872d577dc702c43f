// The token bridge and the AI gateway on local peers.
//
//   FakeTokenBridge bridge;                    // refuses a POST whose signature is wrong
//   bridge.peer.route("/api/user-token", {.body = R"({"token":"sk-1"})"});
//   FakeAiGateway gw;
//   gw.models({"a", "b"});
//   bridge.apply(home); gw.apply(home);        // NEW_API_BASE, AI_TOKEN_BRIDGE_BASE, the key
#pragma once

#include <string>
#include <vector>

#include "http_peer.h"
#include "test_home.h"

namespace testing_support {

// The key the fake bridge signs with; the application gets it through AI_TOKEN_BRIDGE_SIGN_KEY.
inline constexpr const char* kTestBridgeKey = "test-bridge-key-0123456789abcdefgh";

// HMAC-SHA256 of body + timestamp in lowercase hex.
std::string bridge_signature(const std::string& key, const std::string& body, const std::string& timestamp);

class FakeTokenBridge {
public:
    // With an empty key the bridge expects unsigned requests and refuses signed ones.
    explicit FakeTokenBridge(std::string key = kTestBridgeKey);
    HttpPeer peer;
    std::string key;
    // Sets the bridge base and the signing key of the home's environment.
    void apply(TempHome& home) const;
    // The bodies posted to a path, parsed.
    std::vector<json> bodies(const std::string& path) const;
};

class FakeAiGateway {
public:
    HttpPeer peer;
    void apply(TempHome& home) const;
    // "/v1/models" answering these ids.
    void models(const std::vector<std::string>& ids, int status = 200);
};

}  // namespace testing_support
