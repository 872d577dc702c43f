// Read-only checks of the tool's local gateway: TCP and HTTP probes of its port, the
// uptime of the process that holds it, and the combined status for the dashboard.
// Nothing here changes the machine. Thread-safe; every check blocks the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/cleanup/find_pid.h"
#include "core/json.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::cli {

// Limits of the probes; tests shorten them before threads start.
struct ProbeLimits {
    std::chrono::milliseconds tcp_connect{2000};
    std::chrono::milliseconds http_total{8000};
};
ProbeLimits& probe_limits();

// "http://127.0.0.1:{port}/".
std::string probe_url(std::uint16_t port);

// Whether a TCP connection to 127.0.0.1 at the configured gateway port opens. A bare probe:
// it cannot tell our gateway from another program, so no road decides by it (see look_at_port).
bool is_gateway_listening();
// Whether anything answers HTTP on the port, whatever the status; every proxy is bypassed. A
// bare probe as well: any web server answers it.
bool is_gateway_listening_http(std::uint16_t port);

// What is on a gateway port, decided the same way for status, start, stop, restart, the upgrade
// and the page: the listener the socket listing names, judged by cleanup::find_port_holder. An
// HTTP answer counts only from our own gateway; another program is never asked for one.
struct PortLook {
    std::optional<cleanup::PortHolder> holder;  // nothing: no listener
    bool answers = false;                       // our gateway answered HTTP (only when asked)
    bool ours() const { return holder && holder->ours; }
    bool foreign() const { return holder && !holder->ours; }
};
PortLook look_at_port(std::uint16_t port, bool ask_http);
// The port our gateway is on now: the one the last status found it on while the configuration
// names another (changed from outside, or unreadable), else the configured port.
std::uint16_t gateway_port_now();

// "[[dd-]hh:]mm:ss" in seconds; a part that is no number counts 0, an empty text or
// more than three time parts give nothing.
std::optional<std::uint64_t> parse_etime(std::string_view text);
// For how long the process has been running, from the process listing.
std::optional<std::uint64_t> get_process_uptime_secs(std::uint32_t pid);

struct GatewayStatus {
    bool running = false;
    bool http_ok = false;
    std::optional<std::uint16_t> port;
    std::optional<std::uint32_t> pid;
    std::optional<std::uint64_t> uptime_seconds;
    // Another program listens on the port: {"pid", "name"}; our gateway then is not running.
    std::optional<json> port_taken_by;
    // Only when set: the port the configuration names now, while our gateway still runs on
    // `port` (the configuration was changed from outside).
    std::optional<std::uint16_t> configured_port;
    // Only when set: why the configuration cannot be read (missing or damaged file).
    std::optional<std::string> config_error;
    json to_json() const;
};
// Probes once and never fails. A listener that is not the deployed tool's counts as the port
// being taken, never as our gateway: not running, no HTTP answer and no uptime of its own.
GatewayStatus check_gateway_status(desktop::AppHandle& app);

// Our gateway as the last status check found it, when it still holds that port and answers
// there although the configuration no longer names it (changed from outside, or unreadable).
std::optional<std::uint16_t> gateway_left_on_old_port(const vk::result<std::uint16_t>& configured);

// Log notation of an optional value: "None" or "Some(v)".
template <class T>
std::string some_or_none(const std::optional<T>& v) {
    if (!v) return "None";
    if constexpr (std::is_same_v<T, std::string>)
        return "Some(\"" + *v + "\")";
    else
        return "Some(" + std::to_string(*v) + ")";
}

}  // namespace commands::cli
