#include "commands/vostrelk_sdk/channels.h"

#include <algorithm>

#include "commands/vostrelk_sdk/runner.h"
#include "lib/text.h"

namespace commands::vostrelk_sdk::channels {

namespace {

bool is_credential_flag(std::string_view flag) {
    if (!vk::text::starts_with(flag, "-")) return false;
    const std::string lower = vk::text::to_lower_ascii(flag);
    for (const char* word : {"token", "secret", "password", "passwd", "key", "credential"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

std::vector<std::string> add_args(const std::string& channel, const std::vector<std::string>& flags) {
    std::vector<std::string> args{"channels", "add", "--channel", channel};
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
    std::vector<std::string> out;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const std::string& f = flags[i];
        if (auto eq = f.find('='); eq != std::string::npos) {
            if (is_credential_flag(std::string_view(f).substr(0, eq)) && eq + 1 < f.size())
                out.push_back(f.substr(eq + 1));
        } else if (is_credential_flag(f) && i + 1 < flags.size() && !flags[i + 1].empty()) {
            out.push_back(flags[++i]);
        }
    }
    return out;
}

vk::result<std::string> status_probe_json() {
    return runner::run_cmd({"channels", "status", "--probe", "--json"}, {.timeout = kStatusTimeout});
}

vk::result<std::string> add(desktop::AppHandle& app, const std::string& channel,
                            const std::vector<std::string>& flags) {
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
