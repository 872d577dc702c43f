// Client of the AI token service: the token bridge (signed requests that tie the
// account to keys of the AI gateway) and the AI gateway itself, plus the stored key
// and the process-wide runtime state. The gateway key and the sign-in token are
// secrets: no function here logs them or puts them into an error text or event.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::token_service {

#ifndef VK_TOKEN_BRIDGE_ORIGIN
#define VK_TOKEN_BRIDGE_ORIGIN "https://bridge.rivoxen.com"
#endif
inline constexpr const char* kTokenBridgeDefaultOrigin = VK_TOKEN_BRIDGE_ORIGIN;

// ---- frame ---------------------------------------------------------------------------

// The error record of the token commands, as its JSON text.
struct ServiceError {
    static std::string token_not_found(const std::string& message);
    static std::string network_error(const std::string& message);
    static std::string bridge_unavailable(const std::string& message);
    // The bridge answered with an HTTP failure: the record also carries its status, which the
    // page reads (a 401 or 403 means the sign-in must be renewed) instead of the message text.
    static std::string bridge_refused(int status, const std::string& message);
    static std::string auth_failed(const std::string& message);
    static std::string internal_error(const std::string& message);
};

// NEW_API_BASE, else the gateway's built-in origin. Read anew on every call.
std::string new_api_base();
// AI_TOKEN_BRIDGE_BASE, else the bridge's built-in origin; empty means not configured.
std::string bridge_base();
// AI_TOKEN_BRIDGE_SIGN_KEY (also when empty), else the built-in key (the build setting
// VK_TOKEN_BRIDGE_SIGN_KEY), put together afresh on each call.
std::string bridge_sign_key();

// 10 s connect, 30 s in all; error "创建 HTTP 客户端失败: ...".
vk::result<vk::http::Client> build_client();
// 10 s connect, 120 s in all, for the streamed chat.
vk::result<vk::http::Client> build_stream_client();

struct Signature {
    std::string signature;  // 64 lowercase hex digits, empty without a key
    std::string timestamp;  // whole seconds since the epoch
};
Signature sign_bridge_request(const std::string& body);
// The same with the key and the clock given (seconds before the epoch read as 0).
Signature sign_with(const std::string& body, const std::string& key, std::int64_t unix_seconds);

// The outcome of one signed POST to the bridge.
struct BridgeFailure {
    enum Kind { serialize, network, bad_status, parse } kind;
    std::string detail;  // the serialiser's, client's or parser's message
    int status = 0;
    std::string body;  // the body text of a failure status (empty when unreadable)
};
struct BridgeAnswer {
    int status = 0;
    ::json json;
};
// Serialises `body` compactly, signs exactly those bytes and posts them to base + path;
// a 2xx answer must be JSON.
vk::result<BridgeAnswer, BridgeFailure> post_signed(const vk::http::Client& client, const std::string& base,
                                                    const std::string& path, const sorted_json& body);

// How the module's texts show a secret of its own (vk::secrets::mask_value) before they leave it.
inline constexpr std::string_view kSecretMask = "****";

// ---- storage and runtime state -------------------------------------------------------

struct TokenStorage {
    std::optional<std::string> newapi_token;
    std::optional<std::int64_t> member_id;
    std::optional<std::int64_t> user_id;
};

vk::result<std::string> token_file_path();
// Never fails: any problem reads as the empty record.
TokenStorage read_token_storage();
vk::status write_token_storage(const TokenStorage& s);
// The exact bytes written.
std::string serialize_token_storage(const TokenStorage& s);
// Nothing when the text is not a valid storage document.
std::optional<TokenStorage> parse_token_storage(const std::string& text);

struct RuntimeTokenState {
    std::optional<std::int64_t> user_id;
    std::optional<std::int64_t> member_id;
    std::optional<std::string> management_token;
    std::optional<std::string> user_token;
    std::optional<std::string> pcid;
};
// Runs `f` with the process-wide state locked; held only for a copy in or out.
std::mutex& runtime_state_mutex();
RuntimeTokenState& runtime_state_unlocked();
template <class F>
auto with_runtime_state(F&& f) {
    std::lock_guard lk(runtime_state_mutex());
    return f(runtime_state_unlocked());
}
std::optional<std::string> get_runtime_user_id();

vk::status token_save_token(const std::string& token, std::optional<std::int64_t> user_id);
vk::status token_clear_token();
bool token_has_stored_token();

// ---- current token -------------------------------------------------------------------

vk::result<json> fetch_current_token_from_bridge(std::int64_t member_id);
vk::result<json> fetch_current_token_cached(std::int64_t member_id);
// Forgets the cached answer of one member.
void forget_current_token(std::int64_t member_id);
// The clock of the cache (tests move it).
void set_cache_clock(std::function<std::chrono::steady_clock::time_point()> now);
vk::result<bool> token_check_bridge_health();

// ---- bridge commands -----------------------------------------------------------------

vk::result<json> token_merge_fragment(std::int64_t source_token_id, std::int64_t target_token_id,
                                      std::int64_t member_id);
vk::result<json> token_get_purchase_history(std::optional<std::int64_t> member_id,
                                            std::optional<std::string> device_id);
vk::result<json> token_fetch_user_token(const std::string& user_token, const std::string& pcid,
                                        std::optional<std::int64_t> member_id, std::optional<std::int64_t> device_id);
// The body of "/api/user-token".
sorted_json user_token_body(const std::string& user_token, const std::string& pcid,
                            std::optional<std::int64_t> member_id, std::optional<std::int64_t> device_id);
// `user_id` of an answer when it is an integer that fits a signed 64-bit value.
std::optional<std::int64_t> int64_member(const json& obj, const char* key);

vk::result<json> platform_auto_configure(const std::string& user_token, const std::string& pcid,
                                         std::optional<std::int64_t> member_id, std::optional<std::int64_t> device_id);

vk::result<json> token_get_balance();
vk::result<json> token_refresh_current_token(std::int64_t member_id);
// TokenBalance of a current-token answer.
json token_balance_of(const json& answer);

// ---- gateway -------------------------------------------------------------------------

struct PricingInfo {
    double model_ratio = 1.0;
    std::string billing_mode;
    std::optional<json> tiers;
    std::optional<double> min_ratio, max_ratio;
};
struct BillingTiers {
    json tiers;
    double min_ratio = 0, max_ratio = 0;
};
std::optional<BillingTiers> parse_billing_expr(const std::string& expr);
vk::result<std::map<std::string, PricingInfo>> fetch_pricing_map(const vk::http::Client& client);

vk::result<json> token_get_models();
vk::result<json> token_get_usage(std::int32_t page, std::optional<std::string> model);
// Relays the answer as events ending in the request id; resolves when the stream ends.
vk::status token_chat(desktop::AppHandle& app, const json& body, const std::string& request_id);

}  // namespace commands::token_service
