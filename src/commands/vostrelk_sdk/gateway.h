// The two gateway operations built directly on the runner; the gateway control
// commands start, stop and query the gateway through them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/process.h"

namespace commands::vostrelk_sdk::gateway {

// "vostrelk gateway --allow-unconfigured", prepared and not started (start it detached).
vk::proc::Spec spawn_command();
// "vostrelk" with `args` under a 30-second limit: (stdout + "\n" + stderr, success),
// or nothing when the run failed to start or timed out (the reason is in the log).
std::optional<std::pair<std::string, bool>> run_subcmd_with_args(const std::vector<std::string>& args);

}  // namespace commands::vostrelk_sdk::gateway
