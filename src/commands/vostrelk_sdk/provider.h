// Writes a model provider straight into vostrelk.json, without running the tool.
#pragma once

#include <string>

#include "core/result.h"

namespace commands::vostrelk_sdk::config {

#ifndef VK_AI_GATEWAY_ORIGIN
#define VK_AI_GATEWAY_ORIGIN "https://ai.rivoxen.com"
#endif
// The AI gateway's built-in origin (a build setting shared with the account services), no trailing "/".
inline constexpr const char* kAiGatewayDefaultOrigin = VK_AI_GATEWAY_ORIGIN;

inline constexpr const char* kBuiltinPlatform = "builtin-platform";
inline constexpr const char* kMicrosoftFoundry = "microsoft-foundry";

// Stores the provider record, the default model and the allow-list entry of
// "builtin-platform" or "microsoft-foundry", then ensures gateway.mode "local".
// Without `force`, a default model of another provider is kept (builtin-platform only).
vk::status write_provider_config_direct(const std::string& provider_key, const std::string& api_key,
                                        const std::string& endpoint, const std::string& model_id, bool force);
// Removes the provider record, a default model of that provider and its allow-list
// entries. A missing file has nothing to remove; a file that cannot be read or parsed
// fails with the read's text and is left alone.
vk::status remove_provider_config(const std::string& provider_key);

// The base of a Foundry endpoint: trimmed, query and fragment cut, trailing "/" removed,
// and cut before the first "/openai" of its path (never inside the host name).
std::string foundry_endpoint_base(const std::string& endpoint);

}  // namespace commands::vostrelk_sdk::config
