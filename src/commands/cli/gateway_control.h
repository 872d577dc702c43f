// Starting, stopping and restarting the tool's gateway: through the tool's service
// sub-commands, installing the service on demand, or as a detached process; a start
// counts only once the gateway answers HTTP. Blocks the calling task for the waits.
// Thread-safe; commands may overlap and each acts on the machine as it finds it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/app_handle.h"
#include "lib/result.h"

namespace commands::cli {

// The waits of a start; tests shorten them before threads start.
struct StartTimings {
    // Before the n-th readiness probe; an attempt outside the list waits `fallback_wait`.
    std::vector<std::chrono::milliseconds> readiness{
        std::chrono::seconds(2), std::chrono::seconds(3), std::chrono::seconds(3), std::chrono::seconds(3),
        std::chrono::seconds(3), std::chrono::seconds(5), std::chrono::seconds(5)};
    std::chrono::milliseconds fallback_wait{3000};
    int attempts = 7;
    std::chrono::milliseconds restart_pause{2000};
};
StartTimings& start_timings();

// Whether the start sub-command's output asks for the service to be installed.
bool has_install_trigger(std::string_view output);

// "vostrelk gateway {action}" under the runner's 30-second limit.
std::optional<std::pair<std::string, bool>> run_gateway_cmd(const std::string& action,
                                                            const std::optional<std::string>& bin);
// The detached "vostrelk gateway --allow-unconfigured".
vk::status spawn_gateway_fallback(desktop::AppHandle& app);

// True once the gateway answers HTTP on its port; otherwise the error text.
vk::result<bool> start_gateway(desktop::AppHandle& app, const std::optional<std::string>& bin, bool silent);
vk::result<bool> stop_gateway(desktop::AppHandle& app, const std::optional<std::string>& bin);
vk::result<bool> restart_gateway(desktop::AppHandle& app, const std::optional<std::string>& bin);

}  // namespace commands::cli
