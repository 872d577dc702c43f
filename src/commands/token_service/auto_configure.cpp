// Signing a user in to the built-in platform: the bridge's key, the account's current
// key, a proof against the gateway and the provider "builtin-platform" in vostrelk.json.
// Also the balance and the refresh, which keep that provider's key in line with the bridge.
#include <algorithm>

#include "commands/network/transfer.h"
#include "commands/token_service/token_service.h"
#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/provider.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "core/text.h"

namespace commands::token_service {

namespace http = vk::http;
namespace cfg = vostrelk_sdk::config;

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::token_service"); }

constexpr const char* kPrimaryPrefix = "builtin-platform/";
constexpr const char* kFallbackModel = "gpt-4o";

// Turns an optional into log text: "None" when empty, a string as it stands, a number through
// std::to_string. The choice has to be "if constexpr" because std::to_string has no overload for a
// string, so a plain "if" would not compile for that type.
template <class T>
std::string shown(const std::optional<T>& v) {
    if (!v) return "None";
    if constexpr (std::is_same_v<T, std::string>)
        return *v;
    else
        return std::to_string(*v);
}

// Templated on the document type because the bridge's answers are json while the lenient parses
// here are sorted_json. A non-object, a missing key and a value that is not a string all give
// nullopt. An empty string counts as present, so callers that need a usable key test for emptiness
// themselves.
template <class J>
std::optional<std::string> text_member(const J& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->template get<std::string>();
}

// Only the id differs between entries. The gateway's list is read for ids alone, so the name
// repeats the id and the limits and costs are the same for each model.
sorted_json model_entry(const std::string& id) {
    return sorted_json{{"id", id},
                       {"name", id},
                       {"api", "openai-completions"},
                       {"reasoning", false},
                       {"input", sorted_json::array({"text"})},
                       {"cost", {{"input", 0}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}}},
                       {"contextWindow", 128000},
                       {"maxTokens", 16384}};
}

// The bridge's refusal of the sign-in, judged as the front end expects.
std::string judge_user_token_failure(int status, const std::string& body) {
    // The body may be an HTML page or plain text. Whatever does not come out as an object falls
    // through to the texts built from the status below.
    sorted_json doc = vk::parse_lenient<sorted_json>(body);
    if (doc.is_object()) {
        // Tested before "message", so an answer carrying both gives the bare word. It is returned
        // without the usual code and message record, in the same form as the check on a successful
        // answer in platform_auto_configure.
        if (text_member(doc, "error") == std::string("login_required")) return "login_required";
        if (auto m = text_member(doc, "message")) {
            // The status picks the record and the bridge's own message fills it: a 403 becomes
            // AUTH_FAILED with retryable false, a 500 becomes BRIDGE_UNAVAILABLE with retryable
            // true.
            return (status == 401 || status == 403) ? ServiceError::auth_failed(*m)
                                                    : ServiceError::bridge_unavailable(*m);
        }
    }
    if (status == 401 || status == 403) return ServiceError::auth_failed("认证失败 (" + std::to_string(status) + ")");
    return ServiceError::bridge_unavailable("获取 Token 失败 (" + std::to_string(status) + "): " + body);
}

// The existing default model of the built-in provider, when the primary names one.
std::optional<std::string> existing_builtin_model() {
    auto doc = cfg::read_vostrelk_json();
    if (!doc) return std::nullopt;
    // Walks down by pointer so that no subtree is copied. The pointer is to const, and the const
    // operator[] must not be given a missing key, hence the contains test before each step.
    const sorted_json* at = &*doc;
    for (const char* k : {"agents", "defaults", "model", "primary"}) {
        if (!at->is_object() || !at->contains(k)) return std::nullopt;
        at = &(*at)[k];
    }
    if (!at->is_string()) return std::nullopt;
    auto primary = at->get<std::string>();
    // "builtin-platform/gpt-4o" gives "gpt-4o". A primary that belongs to another provider gives
    // nullopt, so its model is not carried over as this provider's default.
    if (!vk::text::starts_with(primary, kPrimaryPrefix)) return std::nullopt;
    return primary.substr(std::string_view(kPrimaryPrefix).size());
}

// Every listed model, in the gateway's order, as the provider's models.
void write_full_model_list(const std::vector<std::string>& models) {
    auto r = cfg::update_vostrelk_json(
        [&](sorted_json& doc) -> vk::result<bool> {
            auto m = cfg::object_at(doc, "models", "models");
            if (!m) return vk::fail(m.error());
            auto p = cfg::object_at(**m, "providers", "models.providers");
            if (!p) return vk::fail(p.error());
            auto b = cfg::object_at(**p, cfg::kBuiltinPlatform, "models.providers.builtin-platform");
            if (!b) return vk::fail(b.error());
            // Built from nothing and then moved over the old array, so models the gateway no
            // longer lists drop out of the file.
            sorted_json list = sorted_json::array();
            for (const auto& id : models) list.push_back(model_entry(id));
            (**b)["models"] = std::move(list);
            return true;
        },
        cfg::Missing::fail);
    // Logged only. The caller has already written the provider with its key and default model, so
    // the sign-in still counts as done without the longer list.
    if (!r) logger()->debug("[platform_auto_configure] 写入完整模型列表失败: {}", r.error());
}

// Serves the balance and the refresh, which hold a new key but no model list. The address is
// worked out again on each call, so it follows NEW_API_BASE as it is set at that moment.
vk::status rewrite_provider_key(const std::string& key) {
    return cfg::write_provider_config_direct(cfg::kBuiltinPlatform, key, new_api_base() + "/v1", "", false);
}

}  // namespace

vk::result<json> platform_auto_configure(const std::string& user_token, const std::string& pcid,
                                         std::optional<std::int64_t> member_id, std::optional<std::int64_t> device_id) {
    auto log = logger();
    // Cleared before the first step that can fail. If the bridge refuses the new sign-in, the ids
    // and tokens of the previous account are no longer in the runtime state and cannot be sent
    // with later calls.
    with_runtime_state([](RuntimeTokenState& s) { s = RuntimeTokenState{}; });

    auto client = build_client();
    if (!client) return vk::fail(client.error());

    auto r =
        post_signed(*client, bridge_base(), "/api/user-token", user_token_body(user_token, pcid, member_id, device_id));
    if (!r) {
        const auto& f = r.error();
        switch (f.kind) {
            case BridgeFailure::serialize:
                return vk::fail("序列化失败: " + f.detail);
            case BridgeFailure::network:
                return vk::fail(ServiceError::network_error("请求 Bridge 失败: " + f.detail));
            case BridgeFailure::bad_status:
                // Masked before it is judged, because both the bridge's message and the raw body
                // can end up in the returned text, and the bridge may echo the sign-in token it
                // was sent.
                return vk::fail(
                    judge_user_token_failure(f.status, vk::secrets::mask_value(f.body, user_token, kSecretMask)));
            case BridgeFailure::parse:
                return vk::fail(ServiceError::bridge_unavailable("解析 Bridge 响应失败: " + f.detail));
        }
    }
    const json& answer = r->json;
    // The bridge can also ask for a login under a success status, so the same marker is looked for
    // here and not just in refused answers.
    if (text_member(answer, "error") == std::string("login_required")) return vk::fail(std::string("login_required"));
    auto api_token = text_member(answer, "token");
    if (!api_token) return vk::fail(ServiceError::bridge_unavailable("Bridge 响应中未找到 token"));
    auto uid = int64_member(answer, "user_id");
    auto mgmt = text_member(answer, "management_token");
    log->info("[platform_auto_configure] Bridge 返回: user_id={}, has_mgmt_token={}, member_id={}", shown(uid),
              mgmt.has_value(), shown(member_id));

    {
        // Reads, changes and writes back, so that a field the answer leaves out keeps its stored
        // value. An empty token does not replace a stored one. If the write fails the sign-in ends
        // here, before the runtime state is filled.
        auto s = read_token_storage();
        if (!api_token->empty()) s.newapi_token = *api_token;
        if (uid) s.user_id = uid;
        if (member_id) s.member_id = member_id;
        if (auto w = write_token_storage(s); !w) return vk::fail(w.error());
    }
    if (mgmt) vk::secrets::remember(*mgmt);
    vk::secrets::remember(user_token);
    // Has to come before the current-token lookup below: that request takes its identity from this
    // state, and add_identity sends user_token and pcid only when both are set.
    with_runtime_state([&](RuntimeTokenState& s) {
        if (uid) s.user_id = uid;
        if (mgmt) s.management_token = mgmt;
        if (member_id) s.member_id = member_id;
        s.user_token = user_token;
        s.pcid = pcid;
    });
    if (!uid || !mgmt)
        log->warn("[platform_auto_configure] Bridge 未返回完整凭据 (user_id={}, mgmt_token={}), 余额查询将不可用",
                  shown(uid), mgmt.has_value());

    // The bridge's token is the starting choice. The pack key replaces it only when a member id is
    // known, the lookup succeeds and token_key is text. Each other path logs a warning and goes on
    // with the bridge's token, so a failed lookup alone does not end the sign-in.
    std::string key = *api_token;
    if (!member_id) {
        log->warn("[platform_auto_configure] 无 member_id, 无法获取 pack token, 使用 api_token");
    } else if (auto cur = fetch_current_token_cached(*member_id); !cur) {
        log->warn("[platform_auto_configure] 获取 current-token 失败: {}, 回退到 api_token", cur.error());
    } else if (auto k = text_member(*cur, "token_key")) {
        log->info("[platform_auto_configure] 获取 pack token key: name={}", shown(text_member(*cur, "token_name")));
        key = *k;
    } else {
        log->warn("[platform_auto_configure] current-token 无可用 token key, 回退到 api_token");
    }

    const std::string gateway = new_api_base() + "/v1";
    std::vector<std::string> models;
    bool verified = false;
    // Listing the models doubles as the proof of the key. With an empty key no request is sent,
    // and a transport failure or a refusal leaves verified false.
    if (!key.empty()) {
        auto g = commands::network::send_bounded(
            *client, {.url = gateway + "/models", .headers = {{"Authorization", "Bearer " + key}}});
        if (g && !g->is_success()) {
            log->warn("[platform_auto_configure] gateway_token 验证失败 ({}), 不写入 vostrelk.json", g->status);
        } else if (g) {
            // The success status alone is the proof. If the body then has no readable "data"
            // array, models stays empty and the fallback model is chosen further down.
            verified = true;
            sorted_json doc = vk::parse_lenient<sorted_json>(g->body);
            if (doc.is_object() && doc.contains("data") && doc["data"].is_array())
                for (const auto& m : doc["data"])
                    if (auto id = text_member(m, "id")) models.push_back(*id);
        }
    }
    if (verified) {
        // Storage is read again so that the ids saved above survive this second write. The key
        // replaces the bridge's token, from which it differs when a pack key was found.
        auto s = read_token_storage();
        s.newapi_token = key;
        if (auto w = write_token_storage(s); !w) return vk::fail(w.error());
    } else {
        log->warn("[platform_auto_configure] token 未通过 Gateway 验证, 跳过 vostrelk.json 写入");
        // Tells two cases apart: no key to try gives TOKEN_NOT_FOUND, which is not retryable,
        // while a key that was tried without success gives BRIDGE_UNAVAILABLE, which is.
        return vk::fail(key.empty() ? ServiceError::token_not_found("NO_VALID_TOKEN")
                                    : ServiceError::bridge_unavailable("TOKEN_VERIFY_FAILED"));
    }

    std::string default_model;
    auto existing = existing_builtin_model();
    auto listed = [&](const std::string& id) { return std::find(models.begin(), models.end(), id) != models.end(); };
    // Keeps the user's model while the gateway still lists it, except that the fallback name gives
    // way when there is a choice. With models a and b, an existing b stays and an existing c
    // becomes a. An existing gpt-4o in a list of a and gpt-4o also becomes a, but stays when it is
    // the only entry. An empty list gives gpt-4o.
    if (existing && listed(*existing) && (*existing != kFallbackModel || models.size() == 1))
        default_model = *existing;
    else
        default_model = models.empty() ? kFallbackModel : models.front();

    if (auto w = cfg::write_provider_config_direct(cfg::kBuiltinPlatform, key, gateway, default_model, false); !w)
        return vk::fail(w.error());
    // Runs after the provider write because it replaces the "models" array of that same entry.
    // With fewer than two models there is nothing to add to the default model just written.
    if (models.size() >= 2) write_full_model_list(models);
    log->info("[platform_auto_configure] 配置完成: {} 个模型, 默认模型={}", models.size(), default_model);

    json out;
    out["default_model"] = default_model;
    // Counts what the gateway listed, so it can be 0 while default_model still names the fallback.
    out["model_count"] = models.size();
    out["models"] = models;
    out["success"] = true;
    return out;
}

// Maps the bridge's field names to those of the front end. A number that is missing, not an
// integer or too large for int64 takes the default given beside it, so the record has the same
// keys whatever the bridge sent.
json token_balance_of(const json& a) {
    auto num = [&](const char* k, std::int64_t def) { return int64_member(a, k).value_or(def); };
    json out;
    out["balance"] = num("remain_quota", 0);
    out["currentExpiredTime"] = num("expired_time", -1);
    out["currentUsedQuota"] = num("current_used_quota", 0);
    out["fragmentQuota"] = num("fragment_quota", 0);
    // Copied unchanged whatever its type. The empty array stands in only when the key is absent.
    if (a.is_object() && a.contains("fragment_tokens"))
        out["fragmentTokens"] = a["fragment_tokens"];
    else
        out["fragmentTokens"] = json::array();
    bool active = false;
    // Only a real boolean counts: 1 or "true" leaves the flag false.
    if (a.is_object() && a.contains("is_fragment_active") && a["is_fragment_active"].is_boolean())
        active = a["is_fragment_active"].get<bool>();
    out["isFragmentActive"] = active;
    out["totalValidTokens"] = num("total_valid_tokens", 0);
    out["usedQuota"] = num("current_used_quota", 0);
    return out;
}

vk::result<json> token_get_balance() {
    auto member = with_runtime_state([](RuntimeTokenState& s) { return s.member_id; });
    if (!member) {
        auto stored = read_token_storage();
        if (!stored.member_id) return vk::fail(ServiceError::token_not_found("无 member_id，请先完成平台配置"));
        member = stored.member_id;
        // Puts the stored ids back into the runtime state, for example after a restart, so the
        // next call finds the member there. A user id already present is kept.
        with_runtime_state([&](RuntimeTokenState& s) {
            s.member_id = member;
            if (!s.user_id) s.user_id = stored.user_id;
        });
    }
    auto cur = fetch_current_token_cached(*member);
    if (!cur) return vk::fail(cur.error());
    auto key = text_member(*cur, "token_key");
    if (key && !key->empty()) {
        auto stored = read_token_storage();
        // An absent stored key also differs from the recommended one, so this branch fills a
        // missing key as well as replacing an old one.
        if (stored.newapi_token != *key) {
            logger()->info("[token_get_balance] Bridge 推荐 token 变更, 同步更新 (name={})",
                           shown(text_member(*cur, "token_name")));
            stored.newapi_token = *key;
            // Neither write failure ends the call, since the balance itself is already in hand.
            if (auto w = write_token_storage(stored); !w)
                logger()->warn("[token_get_balance] 保存 token 失败: {}", w.error());
            if (auto w = rewrite_provider_key(*key); !w)
                logger()->warn("[token_get_balance] 热更新 gateway 配置失败: {}", w.error());
        }
    }
    return token_balance_of(*cur);
}

// Goes straight to the bridge and does not consult the three-second cache that the balance uses.
// Without a text token_key the answer is returned and nothing is written.
vk::result<json> token_refresh_current_token(std::int64_t member_id) {
    auto cur = fetch_current_token_from_bridge(member_id);
    if (!cur) return cur;
    if (auto key = text_member(*cur, "token_key")) {
        auto s = read_token_storage();
        s.newapi_token = *key;
        // Stricter than the balance: a key that cannot be saved fails the refresh, while a failed
        // provider rewrite is only logged.
        if (auto w = write_token_storage(s); !w) return vk::fail(w.error());
        if (auto w = rewrite_provider_key(*key); !w)
            logger()->warn("[token_refresh_current_token] 更新 gateway 配置失败: {}", w.error());
        logger()->info("[token_refresh_current_token] token key 已刷新: name={}, remain_quota={}",
                       shown(text_member(*cur, "token_name")), shown(int64_member(*cur, "remain_quota")));
    }
    return cur;
}

}  // namespace commands::token_service
