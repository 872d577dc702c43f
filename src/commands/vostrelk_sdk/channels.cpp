/*
 * Builds argument lists for the tool's `channels` sub-commands and hands them to the runner.
 * Status and logs use the plain run, which needs no application handle, while add and remove use
 * the run with logs, which takes one. A call returns the runner's result unchanged, so failures
 * reach the caller in the runner's words.
 */
#include "commands/vostrelk_sdk/channels.h"

#include <algorithm>

#include "commands/vostrelk_sdk/runner.h"
#include "core/secrets.h"

namespace commands::vostrelk_sdk::channels {

std::vector<std::string> add_args(const std::string& channel, const std::vector<std::string>& flags) {
    std::vector<std::string> args{"channels", "add", "--channel", channel};
    // The caller's flags follow the channel in their given order: channel "x" with {"--bot-token",
    // "t"} becomes channels add --channel x --bot-token t.
    args.insert(args.end(), flags.begin(), flags.end());
    return args;
}

std::vector<std::string> logs_args(const std::string& channel, std::optional<std::uint32_t> lines) {
    std::vector<std::string> args{"channels", "logs", "--channel", channel};
    if (lines) {
        args.emplace_back("--lines");
        args.push_back(std::to_string(*lines));
    }
    return args;
}

std::vector<std::string> secret_values(const std::vector<std::string>& flags) {
    return vk::secrets::flag_values(flags);
}

vk::result<std::string> status_probe_json() {
    return runner::run_cmd({"channels", "status", "--probe", "--json"}, {.timeout = kStatusTimeout});
}

vk::result<std::string> add(desktop::AppHandle& app, const std::string& channel,
                            const std::vector<std::string>& flags) {
    // The credentials are taken from the same flags that go into the arguments, so the two must
    // stay in step.
    return runner::run_cmd_with_logs(app, add_args(channel, flags),
                                     {.timeout = kChangeTimeout, .secrets = secret_values(flags)});
}

vk::result<std::string> remove(desktop::AppHandle& app, const std::string& channel) {
    return runner::run_cmd_with_logs(app, {"channels", "remove", "--channel", channel, "--delete"},
                                     {.timeout = kChangeTimeout});
}

vk::result<std::string> logs(const std::string& channel, std::optional<std::uint32_t> lines) {
    return runner::run_cmd(logs_args(channel, lines), {.timeout = kLogsTimeout});
}

}  // namespace commands::vostrelk_sdk::channels
