// The token bridge's signed endpoints: current token (with its 3-second cache),
// fragment merge, purchase history, the user-token exchange and the health check.
#include <limits>
#include <map>

#include "commands/network/transfer.h"
#include "commands/token_service/token_service.h"
#include "core/logging.h"
#include "core/secrets.h"

namespace commands::token_service {

namespace http = vk::http;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::token_service"); }

// The comparison is strict, so an answer exactly three seconds old is fetched again.
constexpr auto kCacheFresh = 3s;

// One bridge answer per member id. "at" is the moment the answer had arrived, not when it was
// asked for, so a slow request does not use up its own freshness.
struct CacheEntry {
    Clock::time_point at;
    json answer;
};
// Guards both the map and the clock function below. It is not recursive, so nothing that locks it
// may be called while it is held.
std::mutex g_cache_mu;
std::map<std::int64_t, CacheEntry> g_cache;
// A steady clock, so changing the system time neither ages nor revives an entry. It can be swapped
// through set_cache_clock.
std::function<Clock::time_point()> g_now = [] { return Clock::now(); };

// Takes the lock itself, so it must be called without it. The lookup in fetch_current_token_cached
// already holds the lock and therefore calls g_now directly.
Clock::time_point cache_now() {
    std::lock_guard lk(g_cache_mu);
    return g_now();
}

// The sign-in token and the device id travel only together.
void add_identity(sorted_json& body) {
    auto [token, pcid] = with_runtime_state([](RuntimeTokenState& s) { return std::pair(s.user_token, s.pcid); });
    if (token && pcid) {
        body["user_token"] = *token;
        body["pcid"] = *pcid;
    }
}
std::optional<std::string> runtime_user_token() {
    return with_runtime_state([](RuntimeTokenState& s) { return s.user_token; });
}

// Filled by position at the call sites, so the order of the members matters. The network and parse
// texts bring their own colon; the status text does not, because the number goes in between, as in
// "合并 token 失败 (500): ...".
struct PlainTexts {
    const char* network;  // followed by the client's message
    const char* status;   // followed by " (status): body"
    const char* parse;    // followed by the parser's message
};

// A signed call whose failures are plain texts, as the merge and the history report them.
vk::result<json> plain_call(const std::string& path, sorted_json body, const PlainTexts& t) {
    auto base = bridge_base();
    if (base.empty()) return vk::fail(std::string("Bridge 服务未配置"));
    auto client = build_client();
    if (!client) return vk::fail(client.error());
    // Added before post_signed, which signs the serialized body: a member put in later would not
    // be covered by the signature.
    add_identity(body);
    // Copied before the request, so the body of a refusal is still masked with this token if the
    // runtime state changes while the call is under way.
    auto secret = runtime_user_token().value_or("");
    auto r = post_signed(*client, base, path, body);
    if (r) return std::move(r->json);
    const auto& f = r.error();
    switch (f.kind) {
        case BridgeFailure::serialize:
            return vk::fail("序列化失败: " + f.detail);
        case BridgeFailure::network:
            return vk::fail(t.network + f.detail);
        case BridgeFailure::bad_status:
            return vk::fail(std::string(t.status) + " (" + std::to_string(f.status) +
                            "): " + vk::secrets::mask_value(f.body, secret, kSecretMask));
        case BridgeFailure::parse:
            return vk::fail(t.parse + f.detail);
    }
    // Each kind above returns. This line gives the function a result on the path the compiler
    // still sees after the switch.
    return vk::fail(std::string("unreachable"));
}

}  // namespace

// Reads an integer without rounding or wrapping. 1.0 and "5" both give nullopt, as do a missing
// key and a non-object.
std::optional<std::int64_t> int64_member(const json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    // Must come before the signed test, because the JSON library's is_number_integer is also true
    // for unsigned values. 9223372036854775808 is one above the int64 maximum and gives nullopt
    // here instead of turning negative.
    if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// An empty function puts the steady clock back. Entries already cached keep their old time stamps
// and are then compared with the new clock.
void set_cache_clock(std::function<Clock::time_point()> now) {
    std::lock_guard lk(g_cache_mu);
    g_now = now ? std::move(now) : [] { return Clock::now(); };
}

// Sends the same kind of signed call as plain_call, but reports failures as code and message
// records, which token_get_balance and the refresh pass on unchanged.
vk::result<json> fetch_current_token_from_bridge(std::int64_t member_id) {
    auto base = bridge_base();
    if (base.empty()) return vk::fail(ServiceError::bridge_unavailable("Bridge 服务未配置"));
    sorted_json body{{"member_id", member_id}};
    add_identity(body);
    auto secret = runtime_user_token().value_or("");
    auto client = build_client();
    if (!client) return vk::fail(client.error());
    auto r = post_signed(*client, base, "/api/current-token", body);
    if (r) return std::move(r->json);
    const auto& f = r.error();
    switch (f.kind) {
        case BridgeFailure::serialize:
            return vk::fail(ServiceError::internal_error("序列化失败: " + f.detail));
        case BridgeFailure::network:
            return vk::fail(ServiceError::network_error("请求 current-token 失败: " + f.detail));
        case BridgeFailure::bad_status:
            // Keeps the HTTP status as a field of its own in the record, so a reader does not have
            // to pick it out of the message.
            return vk::fail(ServiceError::bridge_refused(
                f.status, "获取 current-token 失败 (" + std::to_string(f.status) +
                              "): " + vk::secrets::mask_value(f.body, secret, kSecretMask)));
        case BridgeFailure::parse:
            return vk::fail(ServiceError::bridge_unavailable("解析 current-token 响应失败: " + f.detail));
    }
    return vk::fail(std::string("unreachable"));
}

// The lock is released while the bridge is asked, so a slow request does not hold up lookups for
// other members. Two misses at the same time therefore both go out, and the later one to finish
// sets the entry.
vk::result<json> fetch_current_token_cached(std::int64_t member_id) {
    {
        std::lock_guard lk(g_cache_mu);
        auto it = g_cache.find(member_id);
        if (it != g_cache.end() && g_now() - it->second.at < kCacheFresh) {
            logger()->debug("[current_token_cache] 命中缓存 member_id={}", member_id);
            return it->second.answer;
        }
    }
    auto r = fetch_current_token_from_bridge(member_id);
    // Failures are not cached, so the next call asks the bridge again at once.
    if (!r) return r;
    auto now = cache_now();
    std::lock_guard lk(g_cache_mu);
    // Overwrites a stale entry in place; a stale entry is not removed by the lookup itself.
    g_cache[member_id] = CacheEntry{now, *r};
    return r;
}

void forget_current_token(std::int64_t member_id) {
    std::lock_guard lk(g_cache_mu);
    g_cache.erase(member_id);
}

// False covers an unset address, an unreachable bridge and a non-success status. An error is
// returned only when the client cannot be created.
vk::result<bool> token_check_bridge_health() {
    auto base = bridge_base();
    if (base.empty()) return false;
    // Shorter limits than the 10 and 30 seconds of build_client, so a dead bridge is reported
    // within about three seconds.
    auto c = http::Client::create({.connect_timeout = 3s, .total_timeout = 3s});
    if (!c) return vk::fail("创建客户端失败: " + c.error().message);
    auto r = commands::network::send_bounded(*c, {.url = base + "/health"});
    return r && r->is_success();
}

vk::result<json> token_merge_fragment(std::int64_t source_token_id, std::int64_t target_token_id,
                                      std::int64_t member_id) {
    sorted_json body{
        {"member_id", member_id}, {"source_token_id", source_token_id}, {"target_token_id", target_token_id}};
    auto r = plain_call("/api/merge-token", std::move(body),
                        {"合并 token 请求失败: ", "合并 token 失败", "解析合并响应失败: "});
    // A merge changes what the bridge would answer, so the cached answer is dropped and the next
    // balance asks anew. After a failed merge it is kept.
    if (r) forget_current_token(member_id);
    return r;
}

vk::result<json> token_get_purchase_history(std::optional<std::int64_t> member_id,
                                            std::optional<std::string> device_id) {
    // Absent ids are sent as null, so both keys are present in each request.
    sorted_json body{{"device_id", device_id ? sorted_json(*device_id) : sorted_json(nullptr)},
                     {"member_id", member_id ? sorted_json(*member_id) : sorted_json(nullptr)}};
    return plain_call("/api/purchase-history", std::move(body),
                      {"获取购买记录失败: ", "获取购买记录失败", "解析购买记录响应失败: "});
}

// Shared by the sign-in and token_fetch_user_token, so both send the same members, with null for
// an id the caller does not have.
sorted_json user_token_body(const std::string& user_token, const std::string& pcid,
                            std::optional<std::int64_t> member_id, std::optional<std::int64_t> device_id) {
    return sorted_json{{"device_id", device_id ? sorted_json(*device_id) : sorted_json(nullptr)},
                       {"member_id", member_id ? sorted_json(*member_id) : sorted_json(nullptr)},
                       {"pcid", pcid},
                       {"user_token", user_token}};
}

// The plain exchange: it saves the token and the ids but neither tries the key at the gateway nor
// touches the provider, unlike platform_auto_configure. Its failures are plain texts, not records.
vk::result<json> token_fetch_user_token(const std::string& user_token, const std::string& pcid,
                                        std::optional<std::int64_t> member_id, std::optional<std::int64_t> device_id) {
    auto client = build_client();
    if (!client) return vk::fail(client.error());
    // An empty base is not tested: the address then has no origin and the client refuses it.
    auto r =
        post_signed(*client, bridge_base(), "/api/user-token", user_token_body(user_token, pcid, member_id, device_id));
    if (!r) {
        const auto& f = r.error();
        switch (f.kind) {
            case BridgeFailure::serialize:
                return vk::fail("序列化失败: " + f.detail);
            case BridgeFailure::network:
                return vk::fail("请求失败: " + f.detail);
            case BridgeFailure::bad_status:
                return vk::fail("获取 Token 失败 (" + std::to_string(f.status) +
                                "): " + vk::secrets::mask_value(f.body, user_token, kSecretMask));
            case BridgeFailure::parse:
                return vk::fail("解析响应失败: " + f.detail);
        }
    }
    json answer = std::move(r->json);
    // An answer without a text token still counts as success and goes back unchanged with nothing
    // saved, so the caller has to look inside it, for example for an "error" member.
    if (!answer.is_object() || !answer.contains("token") || !answer["token"].is_string()) return answer;
    auto uid = int64_member(answer, "user_id");
    std::optional<std::string> mgmt;
    if (auto it = answer.find("management_token"); it != answer.end() && it->is_string()) mgmt = it->get<std::string>();

    auto s = read_token_storage();
    s.newapi_token = answer["token"].get<std::string>();
    if (uid) s.user_id = uid;
    if (member_id) s.member_id = member_id;
    // Only logged, since the caller still receives the token in the answer.
    if (auto w = write_token_storage(s); !w) logger()->warn("[token_fetch_user_token] 保存 token 失败: {}", w.error());
    if (mgmt) vk::secrets::remember(*mgmt);
    // Updates only what this exchange learned. The user_token and pcid that add_identity reads
    // stay as they were.
    with_runtime_state([&](RuntimeTokenState& st) {
        if (uid) st.user_id = uid;
        if (mgmt) st.management_token = mgmt;
        if (member_id) st.member_id = member_id;
    });
    return answer;
}

}  // namespace commands::token_service
