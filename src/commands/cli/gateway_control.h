// Starting, stopping and restarting the tool's gateway: through the tool's service
// sub-commands, installing the service on demand, or as a detached process; a start
// counts only once the gateway answers HTTP. Blocks the calling task for the waits.
// Thread-safe; commands may overlap and each acts on the machine as it finds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "desktop/app_handle.h"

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
    // How long a stopped gateway may take to leave its port, and how often the port is tried.
    std::chrono::milliseconds stop_confirm{10000};
    std::chrono::milliseconds stop_poll{200};
};
StartTimings& start_timings();

// Whether the start sub-command's output asks for the service to be installed.
bool has_install_trigger(std::string_view output);

// "vostrelk gateway {action}" under the runner's 30-second limit.
std::optional<std::pair<std::string, bool>> run_gateway_cmd(const std::string& action,
                                                            const std::optional<std::string>& bin);
// The detached "vostrelk gateway --allow-unconfigured".
vk::status spawn_gateway_fallback(desktop::AppHandle& app);

// The error of a start or stop that found another program on the gateway's port.
std::string port_taken_error(std::uint16_t port, const std::string& holder);
// Whether the deployed tool's own gateway holds its port now.
bool our_gateway_holds_port();

// True once our gateway answers HTTP on its port; otherwise the error text. Another program
// on the port is an error naming the port and that program; nothing is started then.
vk::result<bool> start_gateway(desktop::AppHandle& app, const std::optional<std::string>& bin, bool silent);
// True once the port is free of our gateway (a gateway that takes a moment to exit is waited
// for); a gateway still listening, or another program on the port, is an error.
vk::result<bool> stop_gateway(desktop::AppHandle& app, const std::optional<std::string>& bin);
// Stop, then start; a stop that fails (our gateway still listening, another program on the port, a
// tool that cannot run) ends the restart with the stop's error, and nothing is started.
vk::result<bool> restart_gateway(desktop::AppHandle& app, const std::optional<std::string>& bin);

}  // namespace commands::cli
