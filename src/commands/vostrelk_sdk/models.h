// Which provider has credentials and which model is the default: the tool's own
// answer where it is usable, the configuration files otherwise (and always for the
// built-in platform). Also the catalogue and the two model updates.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "commands/vostrelk_sdk/config.h"

namespace commands::vostrelk_sdk::config {

// The answer about the default model; only given for a provider with credentials.
struct ConfiguredModel {
    std::string provider_key;
    std::string base_url;
    std::string model_id;
    json to_json() const;  // baseUrl, hasAuth (true), modelId, providerKey
};

struct AdvancedSettings {
    std::optional<std::uint64_t> context_window;
    std::optional<std::uint64_t> max_tokens;
    json to_json() const;  // contextWindow, maxTokens (null when absent)
};

// "{dot-folder}/agents/main/agent".
vk::result<stdfs::path> agent_dir();

// Providers with at least one profile holding a non-blank key in "auth-profiles.json".
std::set<std::string> read_auth_profiles();
bool provider_has_auth_with_profiles(const sorted_json& record, const std::string& provider_key,
                                     const std::set<std::string>& profiles);
// The provider part of `agents.defaults.model.primary`.
std::optional<std::string> primary_provider_key(const sorted_json& doc);
std::optional<ConfiguredModel> extract_configured_provider(const sorted_json& providers,
                                                           const std::optional<std::string>& provider,
                                                           const std::set<std::string>& profiles,
                                                           const std::optional<std::string>& model);
std::optional<std::string> read_provider_base_url(const std::string& provider_key);

// Time limit of the tool's "models" runs; a time-out falls back to the files.
inline constexpr std::chrono::seconds kModelQueryTimeout{30};

vk::result<std::optional<ConfiguredModel>> get_configured_model_from_files();
vk::result<std::optional<ConfiguredModel>> get_configured_model();
vk::result<bool> is_ai_auth_configured();

vk::result<sorted_json> get_model_catalog(const std::string& provider_key);
vk::result<AdvancedSettings> get_model_advanced_settings(const std::string& provider_key);
vk::status update_model_advanced_settings(const std::string& provider_key, std::optional<std::uint64_t> context_window,
                                          std::optional<std::uint64_t> max_tokens);
vk::status update_default_model(const std::string& provider_key, const std::string& model_id);

}  // namespace commands::vostrelk_sdk::config
