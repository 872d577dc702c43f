/*
 * Writes and removes provider records in vostrelk.json without running the tool. A write picks the
 * routine for one of two supported providers, which stores the record, adjusts an existing
 * plugins.allow list and updates the default model. These steps all work on one in-memory document
 * inside the update_vostrelk_json callback, and a failing step returns its error from there. After
 * a successful write the gateway mode is set to local, under the same lock.
 */
#include "commands/vostrelk_sdk/provider.h"

#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/json_path.h"
#include "core/address_mask.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands::vostrelk_sdk::config {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::vostrelk_sdk::config"); }

// Only the id varies; it doubles as the display name, and the limits and zero costs are the same
// for whichever model is entered.
sorted_json model_entry(const std::string& id) {
    sorted_json m = sorted_json::object();
    m["id"] = id;
    m["name"] = id;
    m["api"] = "openai-completions";
    m["reasoning"] = false;
    m["input"] = sorted_json::array({"text"});
    m["cost"] = sorted_json{{"input", 0}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}};
    m["contextWindow"] = 128000;
    m["maxTokens"] = 16384;
    return m;
}

// Replaces the whole record under the key, so members of an older record do not survive, while
// other providers stay as they are.
vk::status store_provider(sorted_json& doc, const std::string& key, sorted_json record) {
    auto models = object_at(doc, "models", "models");
    if (!models) return vk::fail(models.error());
    auto providers = object_at(**models, "providers", "models.providers");
    if (!providers) return vk::fail(providers.error());
    (**providers)[key] = std::move(record);
    return {};
}

vk::status set_primary(sorted_json& doc, const std::string& value) {
    auto model = default_model_at(doc);
    if (!model) return vk::fail(model.error());
    (**model)["primary"] = value;
    return {};
}

// Null when the list is missing or no array. Callers then skip their step, so a list is never
// created just to hold one entry.
sorted_json* allow_list(sorted_json& doc) {
    sorted_json* allow = json_path::find_mut(doc, {"plugins", "allow"});
    return (allow && allow->is_array()) ? allow : nullptr;
}

// Removes every element that is the text; true when something went.
bool erase_text(sorted_json& array, const std::string& text) {
    // Rebuilding the array keeps the order of the remaining elements, including those that are not
    // text.
    sorted_json kept = sorted_json::array();
    bool removed = false;
    for (auto& e : array) {
        if (e.is_string() && e.get_ref<const std::string&>() == text)
            removed = true;
        else
            kept.push_back(std::move(e));
    }
    array = std::move(kept);
    return removed;
}

// With an empty model id this refreshes address and key only: the stored model list is carried
// over and the default model is left alone.
vk::result<bool> write_builtin(sorted_json& doc, const std::string& api_key, const std::string& endpoint,
                               const std::string& model_id, bool force) {
    std::string base = endpoint;
    if (base.empty()) {
        // The default origin gets "/v1" appended, whereas a given endpoint is expected to include
        // its path and only loses trailing slashes: "host/v1//" becomes "host/v1".
        base = std::string(kAiGatewayDefaultOrigin) + "/v1";
    } else {
        while (!base.empty() && base.back() == '/') base.pop_back();
    }
    sorted_json models = sorted_json::array();
    if (model_id.empty()) {
        // The old list has to be copied before store_provider replaces the record that holds it.
        if (const sorted_json* old = json_path::find(doc, {"models", "providers", kBuiltinPlatform, "models"}))
            models = *old;
    } else {
        models = sorted_json::array({model_entry(model_id)});
    }
    sorted_json record = sorted_json::object();
    record["baseUrl"] = base;
    record["api"] = "openai-completions";
    record["apiKey"] = api_key;
    record["authHeader"] = true;
    record["models"] = std::move(models);
    if (auto r = store_provider(doc, kBuiltinPlatform, std::move(record)); !r) return vk::fail(r.error());
    if (sorted_json* allow = allow_list(doc)) erase_text(*allow, kBuiltinPlatform);
    if (!model_id.empty()) {
        const std::string* cur = json_path::text(doc, {"agents", "defaults", "model", "primary"});
        // Without force, a default model of another provider is kept. The slash is part of the
        // prefix so that a longer provider key beginning with the same text is not taken for this
        // one.
        if (!force && cur && !cur->empty() && !vk::text::starts_with(*cur, std::string(kBuiltinPlatform) + "/")) {
            logger()->info("[config] 保留已有第三方 provider 配置, 不覆盖 primary: {}", *cur);
        } else if (auto r = set_primary(doc, std::string(kBuiltinPlatform) + "/" + model_id); !r) {
            return vk::fail(r.error());
        }
    }
    logger()->info("[config] 直接写入 builtin-platform 配置: baseUrl={}, model={}", vk::mask_addresses(base), model_id);
    return true;
}

// Unlike write_builtin it has no force option and makes the given model the default each time.
vk::result<bool> write_foundry(sorted_json& doc, const std::string& api_key, const std::string& endpoint,
                               const std::string& model_id) {
    const std::string base = foundry_endpoint_base(endpoint);
    sorted_json record = sorted_json::object();
    record["baseUrl"] = base + "/openai/v1";
    record["api"] = "openai-completions";
    record["apiKey"] = api_key;
    record["authHeader"] = false;
    // The key is sent in an "api-key" header, which goes with authHeader being false above.
    record["headers"] = sorted_json{{"api-key", api_key}};
    record["models"] = sorted_json::array({model_entry(model_id)});
    if (auto r = store_provider(doc, kMicrosoftFoundry, std::move(record)); !r) return vk::fail(r.error());
    if (sorted_json* allow = allow_list(doc)) {
        // Adds the provider only if it is not listed yet, so repeated writes do not pile up
        // duplicates.
        bool present = false;
        for (const auto& e : *allow)
            present = present || (e.is_string() && e.get_ref<const std::string&>() == kMicrosoftFoundry);
        if (!present) allow->push_back(kMicrosoftFoundry);
    }
    if (auto r = set_primary(doc, std::string(kMicrosoftFoundry) + "/" + model_id); !r) return vk::fail(r.error());
    logger()->info("[config] 直接写入 microsoft-foundry 配置: endpoint={}, model={}", vk::mask_addresses(base),
                   model_id);
    return true;
}

}  // namespace

// Reduces a pasted address to the part before its API path: "host/OpenAI/v1/?a=1" loses the query,
// then the slash, then everything from "/openai", leaving "host". The query must go first, or the
// trailing slash would not be at the end.
std::string foundry_endpoint_base(const std::string& endpoint) {
    std::string s(vk::text::trim_unicode(endpoint));
    if (s.empty()) return s;
    if (auto q = s.find('?'); q != std::string::npos) s.erase(q);
    if (auto h = s.find('#'); h != std::string::npos) s.erase(h);
    while (!s.empty() && s.back() == '/') s.pop_back();
    // Only the path is searched: a host such as "openai-east.example.com" keeps its address.
    std::size_t path_start = 0;
    if (auto scheme = s.find("://"); scheme != std::string::npos) {
        path_start = s.find('/', scheme + 3);
        // No slash after the host means there is no path to cut.
        if (path_start == std::string::npos) return s;
    }
    // The search runs on a lowered copy, so the result keeps its original case; ASCII lowering
    // does not change the length, so the position fits both strings.
    std::string lower = vk::text::to_lower_ascii(s);
    if (auto cut = lower.find("/openai", path_start); cut != std::string::npos) s.erase(cut);
    return s;
}

vk::status write_provider_config_direct(const std::string& provider_key, const std::string& api_key,
                                        const std::string& endpoint, const std::string& model_id, bool force) {
    // Held until the function returns, so that it spans both the provider update and the gateway
    // mode step.
    auto lk = lock_vostrelk_json();
    auto r = update_vostrelk_json([&](sorted_json& doc) -> vk::result<bool> {
        // Only supported providers need an object; any other key gets the "unsupported" error
        // whatever the document looks like.
        if (provider_key == kBuiltinPlatform || provider_key == kMicrosoftFoundry) {
            if (auto ro = require_object(doc); !ro) return vk::fail(ro.error());
        }
        if (provider_key == kBuiltinPlatform) return write_builtin(doc, api_key, endpoint, model_id, force);
        if (provider_key == kMicrosoftFoundry) return write_foundry(doc, api_key, endpoint, model_id);
        return vk::fail("Provider '" + provider_key + "' 不支持直接配置写入");
    });
    if (!r) return r;
    return ensure_gateway_mode("local");
}

// Clears three places independently: the provider record, a default model that refers to it, and
// its plugins.allow entry. A leftover in one is thus removed even if the others are already gone,
// and the callback reports whether anything changed.
vk::status remove_provider_config(const std::string& provider_key) {
    // A missing file has nothing to remove; a damaged one is reported, not taken as done.
    return update_vostrelk_json([&](sorted_json& doc) -> vk::result<bool> {
        if (!doc.is_object()) return false;
        bool changed = false;
        if (sorted_json* providers = json_path::find_mut(doc, {"models", "providers"});
            providers && providers->is_object() && providers->contains(provider_key)) {
            providers->erase(provider_key);
            logger()->info("[config] 已移除 provider 配置: {}", provider_key);
            changed = true;
        }
        if (const std::string* p = json_path::text(doc, {"agents", "defaults", "model", "primary"});
            p && vk::text::starts_with(*p, provider_key + "/")) {
            // The lookup cannot give null, because the text was just found inside this same
            // object. The erase ends the life of the string p points to, so p must not be used
            // afterwards.
            json_path::find_mut(doc, {"agents", "defaults", "model"})->erase("primary");
            logger()->info("[config] 已清除默认模型引用: {}", provider_key);
            changed = true;
        }
        if (sorted_json* allow = allow_list(doc); allow && erase_text(*allow, provider_key)) {
            logger()->info("[config] 已从 plugins.allow 移除: {}", provider_key);
            changed = true;
        }
        return changed;
    });
}

}  // namespace commands::vostrelk_sdk::config
