// Commands of the command-line tool bridge.
#include "commands/cli/tool_commands.h"
#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/models.h"
#include "lib/ipc.h"

namespace vk::ipc {

namespace {
namespace config = commands::vostrelk_sdk::config;
namespace cli = commands::cli;

// An empty text counts as not given.
std::optional<std::string> non_empty(const Call& c, const char* key) {
    auto v = c.opt<std::string>(key);
    // The test for a value must come first, since v->empty() may not be called on an empty
    // optional. A missing baseUrl and a baseUrl of "" both end as nullopt, while a single space is
    // kept as given.
    if (v && v->empty()) return std::nullopt;
    return v;
}

// Moves a value from one json type to the other by way of text: dump() writes it out and parse()
// reads it back. That costs a full round trip over the whole value, so it suits a rare answer
// better than a frequent one.
json ordered(const sorted_json& j) { return json::parse(j.dump()); }

// Three outcomes come in and stay distinct: a failed read becomes an error, a good read with no
// model configured becomes a successful null, and a configured model becomes its json record.
Answer configured(const vk::result<std::optional<config::ConfiguredModel>>& r) {
    if (!r) return err(r.error());
    // The first * opens the result and yields the optional, which is what the condition tests; the
    // second reaches the model. The null is spelled json(nullptr) so that both branches can settle
    // on one type.
    return ok(*r ? (*r)->to_json() : json(nullptr));
}

// All rows here are async. Some hide an absence on purpose: get_install_path answers "" when no
// path is stored, so its caller gets text and has to test for emptiness, not for null.
constexpr Command kBridge[] = {
    {"get_config_gateway_port", Kind::async, [](const Call&) { return ok(config::read_gateway_port()); }},
    {"get_configured_model", Kind::async, [](const Call&) { return configured(config::get_configured_model()); }},
    {"get_gateway_token", Kind::async, [](const Call&) { return answer(config::read_gateway_token()); }},
    {"get_install_path", Kind::async, [](const Call&) { return ok(config::read_install_path().value_or("")); }},
    {"get_model_advanced_settings", Kind::async,
     [](const Call& c) {
         auto r = config::get_model_advanced_settings(c.arg<std::string>("providerKey"));
         if (!r) return err(r.error());
         return ok(r->to_json());
     }},
    {"get_model_catalog", Kind::async,
     [](const Call& c) {
         auto r = config::get_model_catalog(c.arg<std::string>("providerKey"));
         if (!r) return err(r.error());
         // The catalog comes in the other json type, so it passes through ordered() before it can
         // become an answer.
         return ok(ordered(*r));
     }},
    {"get_vostrelk_version", Kind::async,
     [](const Call& c) {
         (void)c.opt<std::string>("vostrelkBin");  // accepted; discovery decides what runs
         return answer(cli::get_vostrelk_version());
     }},
    {"is_ai_auth_configured", Kind::async, [](const Call&) { return answer(config::is_ai_auth_configured()); }},
    {"run_onboard", Kind::async,
     [](const Call& c) {
         commands::vostrelk_sdk::onboard::OnboardArgs a;
         // Required and taken as it is: an empty text is not turned into a missing value here,
         // unlike the optional fields below.
         a.auth_choice = c.arg<std::string>("authChoice");
         a.api_key = c.secret_opt("apiKey", vk::secrets::Keep::always);
         // non_empty() reads plain text and cannot be used for a secret, so the same rule is
         // applied by hand: an apiKey of "" becomes no key at all.
         if (a.api_key && a.api_key->empty()) a.api_key.reset();
         a.base_url = non_empty(c, "baseUrl");
         a.model_id = non_empty(c, "modelId");
         a.compatibility = non_empty(c, "compatibility");
         // A 16-bit value spans 0 to 65535; 0 is not refused at this point.
         a.gateway_port = c.arg<std::uint16_t>("port");
         a.install_daemon = c.arg<bool>("installDaemon");
         // The program path is not part of OnboardArgs and travels as a separate argument to
         // run_onboard, empty when not given.
         auto program = non_empty(c, "vostrelkBin");
         a.cli_flag = non_empty(c, "cliFlag");
         auto r = cli::run_onboard(c.app(), a, program);
         if (!r) return err(r.error());
         // The success value of the result is dropped; the caller just learns true, or gets the
         // error.
         return ok(true);
     }},
    {"update_default_model", Kind::async,
     [](const Call& c) {
         auto provider = c.arg<std::string>("providerKey");
         auto model = c.arg<std::string>("modelId");
         return answer(config::update_default_model(provider, model));
     }},
    {"update_model_advanced_settings", Kind::async,
     [](const Call& c) {
         auto provider = c.arg<std::string>("providerKey");
         // Both limits are optional and of one type. A missing one arrives as nullopt, not as 0,
         // so the function can tell an untouched setting from a zero.
         auto context = c.opt<std::uint64_t>("contextWindow");
         auto max_tokens = c.opt<std::uint64_t>("maxTokens");
         return answer(config::update_model_advanced_settings(provider, context, max_tokens));
     }},
    {"write_provider_config_direct", Kind::async,
     [](const Call& c) {
         auto provider = c.arg<std::string>("providerKey");
         auto api_key = c.secret("apiKey", vk::secrets::Keep::always);
         // Provider, endpoint and model are all text in one call, so their order here has to match
         // the parameters of write_provider_config_direct.
         auto endpoint = c.arg<std::string>("endpoint");
         auto model = c.arg<std::string>("modelId");
         auto port = c.arg<std::uint16_t>("port");
         auto r = cli::write_provider_config_direct(c.app(), provider, api_key, endpoint, model, port);
         if (!r) return err(r.error());
         return ok(true);
     }},
};
}  // namespace

// The table itself is local to this file; its rows are reached through this view.
std::span<const Command> bridge_commands() { return kBridge; }

}  // namespace vk::ipc
