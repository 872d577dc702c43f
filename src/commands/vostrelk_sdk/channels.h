// The tool's `channels` sub-commands as argument lists. Every value is its own
// process argument; nothing passes through a shell. The runs block the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::vostrelk_sdk::channels {

// The tool sets no limit of its own; these keep a hung tool from holding a command for ever.
// Probing talks to every chat platform, adding or removing may install a connector.
inline constexpr std::chrono::seconds kStatusTimeout{120};
inline constexpr std::chrono::seconds kChangeTimeout{300};
inline constexpr std::chrono::seconds kLogsTimeout{60};

std::vector<std::string> add_args(const std::string& channel, const std::vector<std::string>& flags);
std::vector<std::string> logs_args(const std::string& channel, std::optional<std::uint32_t> lines);
// The values of credential flags in `flags` ("--bot-token x", "--app-secret=x", ...),
// which the runner keeps out of the log.
std::vector<std::string> secret_values(const std::vector<std::string>& flags);

vk::result<std::string> status_probe_json();
vk::result<std::string> add(desktop::AppHandle& app, const std::string& channel, const std::vector<std::string>& flags);
vk::result<std::string> remove(desktop::AppHandle& app, const std::string& channel);
vk::result<std::string> logs(const std::string& channel, std::optional<std::uint32_t> lines);

}  // namespace commands::vostrelk_sdk::channels
