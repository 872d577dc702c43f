// Which process listens on a local TCP port, as the system's socket listing tells it, and
// whether that process is the deployed tool's own. Blocks the calling thread for the run of
// the listing tool. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace commands::cleanup {

// The pid on the first line of a terse listing: trimmed, decimal, an optional "+".
std::optional<std::uint32_t> parse_first_pid(std::string_view listing);
// The process with a TCP socket in the LISTEN state on `port`; nothing when none or unknown.
std::optional<std::uint32_t> find_pid_on_port(std::uint16_t port);

// Whether a TCP connection to 127.0.0.1 at `port` opens within `limit`.
bool port_accepts(std::uint16_t port, std::chrono::milliseconds limit);

// The pid the tool gives for its gateway ("gateway status": "... pid 4242 ..."); nothing
// when it says none runs or cannot be run.
std::optional<std::uint32_t> parse_reported_gateway_pid(std::string_view status_output);

// Whether the process is the deployed tool's gateway. Any program may hold the gateway's port,
// and a name or folder in its command line proves nothing: ours is the deployed tool's Node.js
// running the deployed entry script with its "gateway" command, or the process the tool itself
// reports as its gateway. Start, status, stop and cleanup all decide by this one function.
bool is_tool_process(const platform::ProcessInfo& p);

struct PortHolder {
    std::optional<std::uint32_t> pid;  // nothing: something listens that the socket listing does not name
    std::string name;                  // the process name; empty when the process table does not show it
    bool ours = false;
    // "node (PID 4242)", "PID 4242" without a name, or the unseen listener's text.
    std::string describe() const;
};
// The listener on `port` and whose it is. The gateway runs as the user, so a listener the
// user's process table does not show (another user's, or already gone), or one the socket
// listing does not name at all while the port accepts connections, is not ours. Nothing
// when nothing listens.
std::optional<PortHolder> find_port_holder(std::uint16_t port);

}  // namespace commands::cleanup
