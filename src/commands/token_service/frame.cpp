// What every token-service operation shares: base addresses, clients, the error
// record and the signed bridge request.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "commands/network/transfer.h"
#include "commands/token_service/token_service.h"
#include "commands/vostrelk_sdk/provider.h"
#include "core/address_mask.h"
#include "core/json_strict.h"
#include "core/secrets.h"
#include "core/text.h"

namespace commands::token_service {

namespace http = vk::http;
using namespace std::chrono_literals;

#ifndef VK_TOKEN_BRIDGE_SIGN_KEY
// The key shared with the bridge's operator; a release build passes its own value.
#define VK_TOKEN_BRIDGE_SIGN_KEY "vk-bridge-2f6c1e9a4b7d03e58a1c6f2b"
#endif

namespace {

// The built-in signing key is a secret: it must not be one readable text in the executable,
// where any strings listing shows it. The build setting is masked while compiling (the
// literal itself is only read at compile time, so it is never emitted) and the key is put
// back together in memory when a request is signed.
constexpr std::size_t kBuiltInKeyLength = sizeof(VK_TOKEN_BRIDGE_SIGN_KEY) - 1;

constexpr unsigned char key_mask(std::size_t i) {
    // A byte stream of its own per position; its only job is to leave no text behind.
    std::uint32_t x = 0x9e3779b9u ^ static_cast<std::uint32_t>(i * 0x85ebca6bu);
    x ^= x >> 15;
    x *= 0x2c1b3c6du;
    x ^= x >> 12;
    return static_cast<unsigned char>(x | 0x80);  // never a printable byte
}

consteval std::array<unsigned char, kBuiltInKeyLength> masked_built_in_key() {
    std::array<unsigned char, kBuiltInKeyLength> out{};
    constexpr const char* key = VK_TOKEN_BRIDGE_SIGN_KEY;
    for (std::size_t i = 0; i < kBuiltInKeyLength; ++i)
        out[i] = static_cast<unsigned char>(static_cast<unsigned char>(key[i]) ^ key_mask(i));
    return out;
}

constexpr auto kMaskedBuiltInKey = masked_built_in_key();

std::string built_in_key() {
    std::string key(kBuiltInKeyLength, '\0');
    // Read through volatile so the compiler cannot fold the unmasking back into a constant.
    const volatile unsigned char* masked = kMaskedBuiltInKey.data();
    for (std::size_t i = 0; i < kBuiltInKeyLength; ++i) key[i] = static_cast<char>(masked[i] ^ key_mask(i));
    return key;
}

std::string record(const char* code, const std::string& message, bool retryable, std::optional<int> status = {}) {
    json j;
    j["code"] = code;
    j["message"] = message;
    j["retryable"] = retryable;
    if (status) j["status"] = *status;
    // Messages may quote a peer's body; a broken byte must not make the record unwritable.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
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
std::string ServiceError::bridge_refused(int status, const std::string& m) {
    return record("BRIDGE_UNAVAILABLE", m, true, status);
}
std::string ServiceError::auth_failed(const std::string& m) { return record("AUTH_FAILED", m, false); }
std::string ServiceError::internal_error(const std::string& m) { return record("INTERNAL_ERROR", m, false); }

std::string new_api_base() { return env_text("NEW_API_BASE").value_or(vostrelk_sdk::config::kAiGatewayDefaultOrigin); }
std::string bridge_base() { return env_text("AI_TOKEN_BRIDGE_BASE").value_or(kTokenBridgeDefaultOrigin); }
std::string bridge_sign_key() {
    if (auto set = env_text("AI_TOKEN_BRIDGE_SIGN_KEY")) return *set;
    return built_in_key();
}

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
                                                    const std::string& path, const sorted_json& body) {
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
    auto r = commands::network::send_bounded(client, req);
    if (!r) return vk::fail(BridgeFailure{BridgeFailure::network, r.error().message});
    if (!r->is_success())
        return vk::fail(BridgeFailure{BridgeFailure::bad_status, "", r->status, vk::text::utf8_lossy(r->body)});
    auto doc = vk::parse_bounded<json>(r->body);
    if (!doc) return vk::fail(BridgeFailure{BridgeFailure::parse, vk::with_peer(doc.error(), req.url), r->status});
    return BridgeAnswer{r->status, std::move(*doc)};
}

}  // namespace commands::token_service
