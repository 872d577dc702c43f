/*
 * Answers which provider and model are configured and whether credentials exist, and edits the
 * stored model settings. Both status queries can ask the command-line tool, and they turn to
 * vostrelk.json and then models.json in the agent folder when it gives no usable answer. On that
 * file path the providers named in auth-profiles.json are collected first and passed down, so both
 * files are judged against the same set. A damaged agent file counts as absent, whereas the two
 * updates report a failure from inside the callback they hand to update_vostrelk_json.
 */
#include "commands/vostrelk_sdk/models.h"

#include "commands/vostrelk_sdk/json_path.h"
#include "commands/vostrelk_sdk/provider.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/fsutil.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands::vostrelk_sdk::config {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::vostrelk_sdk::config"); }

// A JSON file of the agent folder; nothing when it is missing, unreadable or not JSON.
std::optional<sorted_json> read_agent_file(const char* name) {
    // The three ways to fail all collapse into "nothing", so callers cannot tell a missing file
    // from a damaged one and simply move on to their next source.
    auto dir = agent_dir();
    if (!dir) return std::nullopt;
    auto text = vk::fs::read_file(*dir / name);
    if (!text) return std::nullopt;
    auto doc = vk::parse_lenient<sorted_json>(*text);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

// Both parts are optional because a reference may name a provider without a model, or be absent
// altogether.
struct Reference {
    std::optional<std::string> provider;
    std::optional<std::string> model;
};

// Splits at the first slash only, so a model id may contain slashes itself: "a/b/c" gives provider
// "a" and model "b/c", while "a" alone gives provider "a" and no model. A missing or non-text
// value gives an empty Reference.
Reference primary_reference(const sorted_json& doc) {
    const std::string* p = json_path::text(doc, {"agents", "defaults", "model", "primary"});
    if (!p) return {};
    auto slash = p->find('/');
    if (slash == std::string::npos) return {*p, std::nullopt};
    return {p->substr(0, slash), p->substr(slash + 1)};
}

// The tool's JSON answer on standard output, or nothing when it did not give one.
std::optional<sorted_json> tool_json(const std::vector<std::string>& args) {
    // A run that did not start, timed out or ended without success is treated like unreadable
    // output, which is what lets the callers fall back to the files with one test.
    auto r = runner::run_cmd_raw(runner::kToolName, args, {.timeout = kModelQueryTimeout});
    if (!r || !r->success) return std::nullopt;
    auto doc = vk::parse_lenient<sorted_json>(vk::text::trim_unicode(r->stdout_text));
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

// Accepts a null pointer so that callers can pass the result of json_path::find straight in. One
// provider with credentials is enough, and the scan stops there.
bool any_with_auth(const sorted_json* providers, const std::set<std::string>& profiles) {
    if (!providers || !providers->is_object()) return false;
    for (const auto& [key, record] : providers->items())
        if (provider_has_auth_with_profiles(record, key, profiles)) return true;
    return false;
}

// Fractions, text and negative numbers all give nothing: -1 and 1.5 are both dropped, 8192 is
// kept.
std::optional<std::uint64_t> non_negative(const sorted_json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
    // Unsigned values are read directly, because going through the signed type would turn those
    // above the int64 maximum negative and lose them.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    auto v = it->get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

// Only for the log line of the settings update: 8192 becomes "Some(8192)" and an absent value
// "None".
std::string option_text(const std::optional<std::uint64_t>& v) {
    return v ? "Some(" + std::to_string(*v) + ")" : "None";
}

}  // namespace

// hasAuth can be a constant because the code that fills a ConfiguredModel does so only after a
// credential check: provider_has_auth_with_profiles for the files, a positive profile count for
// the tool's answer.
json ConfiguredModel::to_json() const {
    json o;
    o["baseUrl"] = base_url;
    o["hasAuth"] = true;
    o["modelId"] = model_id;
    o["providerKey"] = provider_key;
    return o;
}

// Absent values are written as null rather than left out, so the reader finds both keys every
// time.
json AdvancedSettings::to_json() const {
    json o;
    o["contextWindow"] = context_window ? json(*context_window) : nullptr;
    o["maxTokens"] = max_tokens ? json(*max_tokens) : nullptr;
    return o;
}

// An error from vostrelk_dir is passed on unchanged. The folder is only named here, neither
// created nor checked.
vk::result<stdfs::path> agent_dir() {
    auto dir = vostrelk_dir();
    if (!dir) return dir;
    return *dir / "agents" / "main" / "agent";
}

// Any problem with the file or its "profiles" object yields an empty set, not an error; providers
// can then still qualify through an apiKey in their own record.
std::set<std::string> read_auth_profiles() {
    std::set<std::string> out;
    auto doc = read_agent_file("auth-profiles.json");
    if (!doc || !doc->is_object()) return out;
    auto it = doc->find("profiles");
    if (it == doc->end() || !it->is_object()) return out;
    for (const auto& [id, profile] : it->items()) {
        const std::string* provider = json_path::text(profile, {"provider"});
        const std::string* key = json_path::text(profile, {"key"});
        // The checks run per profile, so one incomplete entry is skipped without affecting the
        // others. Several good profiles of one provider collapse into a single set element.
        if (!provider || provider->empty() || !key || vk::text::blank(*key)) continue;
        out.insert(*provider);
    }
    return out;
}

// The order of the tests decides the result. A record with auth "token" is refused even if it has
// an apiKey or a matching profile; next a non-blank apiKey suffices; only then does the profile
// set count. A record that is no object fails both text lookups and depends on the profiles alone.
bool provider_has_auth_with_profiles(const sorted_json& record, const std::string& provider_key,
                                     const std::set<std::string>& profiles) {
    if (const std::string* auth = json_path::text(record, {"auth"}); auth && *auth == "token") return false;
    if (const std::string* key = json_path::text(record, {"apiKey"}); key && !vk::text::blank(*key)) return true;
    return profiles.count(provider_key) > 0;
}

std::optional<std::string> primary_provider_key(const sorted_json& doc) { return primary_reference(doc).provider; }

// Prefers the requested provider and otherwise takes the first one in iteration order that has
// credentials. Nothing is returned when no provider qualifies, so a result implies credentials.
std::optional<ConfiguredModel> extract_configured_provider(const sorted_json& providers,
                                                           const std::optional<std::string>& provider,
                                                           const std::set<std::string>& profiles,
                                                           const std::optional<std::string>& model) {
    if (!providers.is_object()) return std::nullopt;
    std::optional<std::string> chosen;
    if (provider) {
        auto it = providers.find(*provider);
        if (it != providers.end() && provider_has_auth_with_profiles(*it, *provider, profiles)) chosen = *provider;
    }
    if (!chosen) {
        for (const auto& [key, record] : providers.items()) {
            if (provider_has_auth_with_profiles(record, key, profiles)) {
                chosen = key;
                break;
            }
        }
    }
    if (!chosen) return std::nullopt;
    // at() cannot miss here, since chosen was either found in this object or taken from its keys.
    const sorted_json& record = providers.at(*chosen);
    ConfiguredModel m;
    m.provider_key = *chosen;
    if (const std::string* b = json_path::text(record, {"baseUrl"})) m.base_url = *b;
    // The requested model belongs to the requested provider only. With request "a" and model "m",
    // falling back to provider "b" must not yield "b" with "m", so the first model listed under
    // "b" is used instead. The id stays empty when that list offers none.
    if (provider && *chosen == *provider && model) {
        m.model_id = *model;
    } else if (const sorted_json* list = json_path::find(record, {"models"});
               list && list->is_array() && !list->empty()) {
        if (const std::string* id = json_path::text(list->front(), {"id"})) m.model_id = *id;
    }
    return m;
}

// Looks in vostrelk.json only. An unreadable file and a missing address give the same empty
// answer.
std::optional<std::string> read_provider_base_url(const std::string& provider_key) {
    auto doc = read_vostrelk_json();
    if (!doc) return std::nullopt;
    const std::string* b = json_path::text(*doc, {"models", "providers", provider_key, "baseUrl"});
    if (!b) return std::nullopt;
    return *b;
}

// Only an unknown configuration folder is an error; when no provider qualifies, the result is a
// success holding nothing.
vk::result<std::optional<ConfiguredModel>> get_configured_model_from_files() {
    if (auto dir = vostrelk_dir(); !dir) return vk::fail(dir.error());
    const auto profiles = read_auth_profiles();
    // Declared outside the block because the primary reference comes from vostrelk.json but also
    // steers the search in models.json. If the first file cannot be read it stays empty, and any
    // provider with credentials is accepted.
    Reference ref;
    if (auto doc = read_vostrelk_json()) {
        ref = primary_reference(*doc);
        if (const sorted_json* providers = json_path::find(*doc, {"models", "providers"}))
            if (auto m = extract_configured_provider(*providers, ref.provider, profiles, ref.model)) return m;
    }
    if (auto models = read_agent_file("models.json")) {
        if (const sorted_json* providers = json_path::find(*models, {"providers"}))
            if (auto m = extract_configured_provider(*providers, ref.provider, profiles, ref.model)) return m;
    }
    return std::optional<ConfiguredModel>{};
}

// Tries the tool's resolved default and accepts it only when the same status answer shows at least
// one credential profile for that provider. Everything else ends in
// get_configured_model_from_files.
vk::result<std::optional<ConfiguredModel>> get_configured_model() {
    // Comes before the tool is started, so a built-in primary provider costs no process run and no
    // wait for its time limit.
    if (auto doc = read_vostrelk_json(); doc && primary_provider_key(*doc) == std::string(kBuiltinPlatform)) {
        logger()->info("[config] primary 为 builtin-platform，跳过 CLI 直接文件解析");
        return get_configured_model_from_files();
    }
    auto status = tool_json({"models", "status", "--json"});
    if (!status) {
        logger()->warn("[config] CLI models status 失败，回退到文件解析");
        return get_configured_model_from_files();
    }
    const sorted_json* ref = nullptr;
    if (status->is_object()) {
        // The presence of resolvedDefault decides, not its content: if it is there but null or
        // empty, defaultModel is not consulted and the files answer instead.
        if (status->contains("resolvedDefault"))
            ref = &(*status)["resolvedDefault"];
        else if (status->contains("defaultModel"))
            ref = &(*status)["defaultModel"];
    }
    if (ref && ref->is_string() && !ref->get_ref<const std::string&>().empty()) {
        const std::string& text = ref->get_ref<const std::string&>();
        // Same split as in primary_reference, except that a missing model becomes an empty string:
        // "a" gives provider "a" and model "".
        auto slash = text.find('/');
        std::string provider = slash == std::string::npos ? text : text.substr(0, slash);
        std::string model = slash == std::string::npos ? "" : text.substr(slash + 1);
        const sorted_json* list = json_path::find(*status, {"auth", "providers"});
        if (list && list->is_array()) {
            for (const auto& e : *list) {
                const std::string* p = json_path::text(e, {"provider"});
                const sorted_json* count = json_path::find(e, {"profiles", "count"});
                // Entries for other providers, or without an integer count, are passed over and
                // the search goes on, so a later entry for the same provider can still match.
                if (!p || *p != provider || !count || !count->is_number_integer()) continue;
                bool positive =
                    count->is_number_unsigned() ? count->get<std::uint64_t>() > 0 : count->get<std::int64_t>() > 0;
                if (!positive) continue;
                // The status answer is not searched for an address; it is read from vostrelk.json
                // and left empty when that has none.
                return std::optional<ConfiguredModel>(
                    ConfiguredModel{provider, read_provider_base_url(provider).value_or(""), model});
            }
        }
    }
    logger()->info("[config] CLI 返回空结果，回退到文件解析");
    return get_configured_model_from_files();
}

// A yes from the tool is final, a no is not: both a failed run and a list without an available
// model lead to the file check. The result is false only after both files have been searched too.
vk::result<bool> is_ai_auth_configured() {
    if (auto list = tool_json({"models", "list", "--json"})) {
        const sorted_json* models = json_path::find(*list, {"models"});
        if (models && models->is_array())
            for (const auto& m : *models)
                if (const auto* a = json_path::find(m, {"available"}); a && a->is_boolean() && a->get<bool>())
                    return true;
        logger()->info("[config] CLI 返回未配置，回退到文件解析复查");
    } else {
        logger()->warn("[config] CLI models list 失败，回退到文件解析");
    }
    // Checked up front so that an unknown folder is reported as an error; the readers below would
    // turn it into a plain "not configured".
    if (auto dir = vostrelk_dir(); !dir) return vk::fail(dir.error());
    const auto profiles = read_auth_profiles();
    if (auto doc = read_vostrelk_json(); doc && any_with_auth(json_path::find(*doc, {"models", "providers"}), profiles))
        return true;
    if (auto models = read_agent_file("models.json");
        models && any_with_auth(json_path::find(*models, {"providers"}), profiles))
        return true;
    return false;
}

// The stored value is copied out as it stands, without checking that it is an array. A missing
// path gives an empty array, an unreadable file an error.
vk::result<sorted_json> get_model_catalog(const std::string& provider_key) {
    auto doc = read_vostrelk_json();
    if (!doc) return vk::fail(doc.error());
    if (const sorted_json* m = json_path::find(*doc, {"models", "providers", provider_key, "models"})) return *m;
    return sorted_json::array();
}

// Only the first model of the provider is looked at, the same element that
// update_model_advanced_settings changes. An empty or missing list leaves both values absent.
vk::result<AdvancedSettings> get_model_advanced_settings(const std::string& provider_key) {
    auto doc = read_vostrelk_json();
    if (!doc) return vk::fail(doc.error());
    AdvancedSettings s;
    const sorted_json* m = json_path::find(*doc, {"models", "providers", provider_key, "models"});
    if (m && m->is_array() && !m->empty()) {
        s.context_window = non_negative(m->front(), "contextWindow");
        s.max_tokens = non_negative(m->front(), "maxTokens");
    }
    return s;
}

// An absent argument removes its key instead of leaving the old value, so a caller who wants to
// change one setting must pass the other one as well. The provider record must already exist.
vk::status update_model_advanced_settings(const std::string& provider_key, std::optional<std::uint64_t> context_window,
                                          std::optional<std::uint64_t> max_tokens) {
    return update_vostrelk_json(
        [&](sorted_json& doc) -> vk::result<bool> {
            sorted_json* record = json_path::find_mut(doc, {"models", "providers", provider_key});
            if (!record) return vk::fail("Provider '" + provider_key + "' 未找到配置");
            const std::string where = "models.providers." + provider_key;
            if (!record->is_object()) return vk::fail("Invalid vostrelk.json: `" + where + "` is not an object");
            auto it = record->find("models");
            // A "models" value that is missing or no array is replaced by [{}], and an empty array
            // gets one empty object, so that index 0 exists below.
            if (it == record->end() || !it->is_array()) {
                (*record)["models"] = sorted_json::array({sorted_json::object()});
            } else if (it->empty()) {
                it->push_back(sorted_json::object());
            }
            // Bound only after the list has its final shape, because growing or replacing the
            // array would leave an earlier reference dangling.
            sorted_json& first = (*record)["models"][0];
            // A first element that is no object is an error only if there is something to store.
            // With both values absent it stays untouched, as apply then skips the erase.
            if ((context_window || max_tokens) && !first.is_object())
                return vk::fail("Invalid vostrelk.json: `" + where + ".models[0]` is not an object");
            auto apply = [&](const char* key, const std::optional<std::uint64_t>& v) {
                if (v)
                    first[key] = *v;
                else if (first.is_object())
                    first.erase(key);
            };
            apply("contextWindow", context_window);
            apply("maxTokens", max_tokens);
            logger()->info("[config] 更新模型高级设置: provider={}, contextWindow={}, maxTokens={}", provider_key,
                           option_text(context_window), option_text(max_tokens));
            return true;
        },
        Missing::fail);
}

// Replaces only "primary" and keeps the other members of the model object. The provider key must
// contain no slash, because primary_reference splits at the first one; the model id may.
vk::status update_default_model(const std::string& provider_key, const std::string& model_id) {
    return update_vostrelk_json(
        [&](sorted_json& doc) -> vk::result<bool> {
            if (auto r = require_object(doc); !r) return vk::fail(r.error());
            auto model = default_model_at(doc);
            if (!model) return vk::fail(model.error());
            const std::string next = provider_key + "/" + model_id;
            std::string old;
            if (auto it = (*model)->find("primary"); it != (*model)->end() && it->is_string())
                old = it->get<std::string>();
            (**model)["primary"] = next;
            logger()->info("[config] 更新默认模型: {} → {}", old, next);
            return true;
        },
        Missing::fail);
}

}  // namespace commands::vostrelk_sdk::config
