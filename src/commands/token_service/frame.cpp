// What every token-service operation shares: base addresses, clients, the error
// record and the signed bridge request.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

#include "commands/token_service/token_service.h"
#include "commands/vostrelk_sdk/provider.h"
#include "lib/secrets.h"
#include "lib/text.h"

namespace commands::token_service {

namespace http = vk::http;
using namespace std::chrono_literals;

namespace {

std::string record(const char* code, const std::string& message, bool retryable) {
    OJson j;
    j["code"] = code;
    j["message"] = message;
    j["retryable"] = retryable;
    // Messages may quote a peer's body; a broken byte must not make the record unwritable.
    return j.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

// A set variable whose value is valid UTF-8, also when empty.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !vk::text::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

vk::result<http::Client> make_client(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    auto c = http::Client::create({.connect_timeout = connect, .total_timeout = total});
    if (!c) return vk::fail("创建 HTTP 客户端失败: " + c.error().message);
    return std::move(*c);
}

}  // namespace

std::string ServiceError::token_not_found(const std::string& m) { return record("TOKEN_NOT_FOUND", m, false); }
std::string ServiceError::network_error(const std::string& m) { return record("NETWORK_ERROR", m, true); }
std::string ServiceError::bridge_unavailable(const std::string& m) { return record("BRIDGE_UNAVAILABLE", m, true); }
std::string ServiceError::auth_failed(const std::string& m) { return record("AUTH_FAILED", m, false); }
std::string ServiceError::internal_error(const std::string& m) { return record("INTERNAL_ERROR", m, false); }

std::string new_api_base() { return env_text("NEW_API_BASE").value_or(vostrelk_sdk::config::kAiGatewayDefaultOrigin); }
std::string bridge_base() { return env_text("AI_TOKEN_BRIDGE_BASE").value_or(kTokenBridgeDefaultOrigin); }
std::string bridge_sign_key() { return env_text("AI_TOKEN_BRIDGE_SIGN_KEY").value_or(VK_TOKEN_BRIDGE_SIGN_KEY); }

namespace {
// The signing key is never shown, also when a peer echoes it.
const bool kSignKeyKnown = [] {
    vk::secrets::add_source([] { return std::vector<std::string>{bridge_sign_key()}; });
    return true;
}();
}  // namespace

vk::result<http::Client> build_client() { return make_client(10s, 30s); }
vk::result<http::Client> build_stream_client() { return make_client(10s, 120s); }

Signature sign_with(const std::string& body, const std::string& key, std::int64_t unix_seconds) {
    Signature s;
    s.timestamp = std::to_string(unix_seconds < 0 ? 0 : unix_seconds);
    if (key.empty()) return s;
    const std::string message = body + s.timestamp;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), mac, &len);
    s.signature = vk::text::hex_lower(std::string_view(reinterpret_cast<const char*>(mac), len));
    return s;
}

Signature sign_bridge_request(const std::string& body) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return sign_with(body, bridge_sign_key(), secs.count());
}

vk::result<BridgeAnswer, BridgeFailure> post_signed(const http::Client& client, const std::string& base,
                                                    const std::string& path, const Json& body) {
    std::string bytes;
    try {
        bytes = body.dump();
    } catch (const std::exception& e) {
        return vk::fail(BridgeFailure{BridgeFailure::serialize, e.what()});
    }
    auto sig = sign_bridge_request(bytes);
    http::Request req{.method = "POST", .url = base + path, .headers = {{"Content-Type", "application/json"}}};
    if (!sig.signature.empty()) {
        req.headers.push_back({"X-Bridge-Signature", sig.signature});
        req.headers.push_back({"X-Bridge-Timestamp", sig.timestamp});
    }
    req.body = std::move(bytes);
    auto r = client.send(req);
    if (!r) return vk::fail(BridgeFailure{BridgeFailure::network, r.error().message});
    if (!r->is_success())
        return vk::fail(BridgeFailure{BridgeFailure::bad_status, "", r->status, vk::text::utf8_lossy(r->body)});
    try {
        return BridgeAnswer{r->status, OJson::parse(r->body)};
    } catch (const std::exception& e) {
        return vk::fail(BridgeFailure{BridgeFailure::parse, e.what(), r->status});
    }
}

std::string redact(std::string text, std::initializer_list<std::string> secrets) {
    for (const auto& s : secrets) {
        if (s.size() < 4) continue;  // too short to tell from ordinary text
        for (auto p = text.find(s); p != std::string::npos; p = text.find(s, p + 4)) text.replace(p, s.size(), "****");
    }
    return text;
}

}  // namespace commands::token_service
