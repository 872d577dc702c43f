// Which process listens on a local TCP port, as the system's socket listing tells it.
// Blocks the calling thread for the run of the listing tool. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace commands::cleanup {

// The pid on the first line of a terse listing: trimmed, decimal, an optional "+".
std::optional<std::uint32_t> parse_first_pid(std::string_view listing);
// The process with a TCP socket in the LISTEN state on `port`; nothing when none or unknown.
std::optional<std::uint32_t> find_pid_on_port(std::uint16_t port);

}  // namespace commands::cleanup
