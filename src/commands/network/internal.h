// Pieces shared by the files of the network module.
#pragma once

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "commands/network/network.h"

namespace commands::network::detail {

std::shared_ptr<spdlog::logger> logger();

using Clock = std::chrono::steady_clock;

inline std::uint64_t whole_ms(Clock::duration d) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline std::string fixed1(double v) { return fmt::format("{:.1f}", v); }
inline std::string fixed2(double v) { return fmt::format("{:.2f}", v); }

// The winner's index: walking the reachable candidates in input order, the first whose speed
// is strictly above every earlier one (and above 0); without any, the first of the lowest latency.
// At least one outcome must be reachable.
std::size_t pick_winner(const std::vector<ProbeOutcome>& outcomes, const std::vector<double>& speeds);

}  // namespace commands::network::detail
