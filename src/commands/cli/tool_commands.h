// The bodies of the tool bridge's IPC commands that do more than call one function:
// onboarding, the direct provider write and the version query.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/vostrelk_sdk/onboard.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::cli {

// Time limit of the onboarding run: the tool may wait on the network, but never for ever.
inline constexpr std::chrono::seconds kOnboardTimeout{300};
// Time limit of "vostrelk --version".
inline constexpr std::chrono::seconds kVersionTimeout{15};

// Runs "vostrelk onboard ..." and completes the gateway keys whatever the outcome.
// `program` is the executable to run ("vostrelk" when not given).
vk::status run_onboard(desktop::AppHandle& app, const vostrelk_sdk::onboard::OnboardArgs& args,
                       const std::optional<std::string>& program);
// Writes the provider (forced), then the gateway port, device approval and token.
vk::status write_provider_config_direct(desktop::AppHandle& app, const std::string& provider_key,
                                        const std::string& api_key, const std::string& endpoint,
                                        const std::string& model_id, std::uint16_t port);
// What "vostrelk --version" prints, cleaned.
vk::result<std::string> get_vostrelk_version();

}  // namespace commands::cli
