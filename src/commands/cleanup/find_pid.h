// Which process listens on a local TCP port, as the system's socket listing tells it, and
// whether that process is the deployed tool's own. Blocks the calling thread for the run of
// the listing tool. Thread-safe.
#pragma once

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

// Any program may hold the gateway's port; the tool's own processes are those whose
// executable or command line lies in an install tree or names the tool.
bool is_tool_process(const platform::ProcessInfo& p);

struct PortHolder {
    std::uint32_t pid = 0;
    std::string name;  // the process name; empty when the process table does not show it
    bool ours = false;
    // "node (PID 4242)", or "PID 4242" without a name.
    std::string describe() const;
};
// The listener on `port` and whose it is; a process the table does not show (another user's,
// or already gone) is not ours. Nothing when no listener is found.
std::optional<PortHolder> find_port_holder(std::uint16_t port);

}  // namespace commands::cleanup
