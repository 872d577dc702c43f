/*
 * Prepares the command that starts the gateway and runs the tool's other sub-commands with a
 * 30-second limit. spawn_command only builds the description and leaves starting it to the caller,
 * while run_subcmd_with_args waits for the result and logs it.
 */
#include "commands/vostrelk_sdk/gateway.h"

#include "commands/vostrelk_sdk/runner.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands::vostrelk_sdk::gateway {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::vostrelk_sdk::gateway"); }

}  // namespace

vk::proc::Spec spawn_command() {
    const std::vector<std::string> args = {"gateway", "--allow-unconfigured"};
    // Checked first so that the command text is not put together when the level is off.
    if (logger()->should_log(spdlog::level::info))
        logger()->info("[gateway] 构造 spawn_command: {}", runner::format_cmd(runner::kToolName, args));
    return runner::build_command(runner::kToolName, args);
}

// Nothing means the runner reported an error instead of a result; a pair with false means the
// command ran but did not succeed, and its output is still returned.
std::optional<std::pair<std::string, bool>> run_subcmd_with_args(const std::vector<std::string>& args) {
    const std::string shown = runner::debug_list(args);
    logger()->info("[gateway] run_subcmd_with_args: {} (超时=30s)", runner::format_cmd(runner::kToolName, args));
    const auto start = std::chrono::steady_clock::now();
    auto r = runner::run_cmd_raw_with_timeout(runner::kToolName, args, 30);
    if (!r) {
        logger()->error("[gateway] {} 启动失败: {}", shown, r.error());
        return std::nullopt;
    }
    const std::string secs = runner::seconds_since(start);
    const std::string code = std::to_string(r->code.value_or(-1));
    // Trimming and removing the escape sequences is for the log only.
    const std::string err = runner::strip_ansi(vk::text::trim_unicode(r->stderr_text));
    if (r->success)
        logger()->info("[gateway] {} 执行成功: 耗时={}s, exit_code={}", shown, secs, code);
    else
        logger()->warn("[gateway] {} 执行失败: 耗时={}s, exit_code={}, stderr={}", shown, secs, code, err);
    if (!vk::text::trim_unicode(r->stdout_text).empty())
        logger()->info("[gateway] {} stdout: {}", shown, runner::strip_ansi(vk::text::trim_unicode(r->stdout_text)));
    if (!err.empty()) logger()->warn("[gateway] {} stderr: {}", shown, err);
    // Returns both streams unmodified, joined by a newline that is there even when one is empty:
    // "ok" with no error output gives "ok\n".
    return std::pair{r->stdout_text + "\n" + r->stderr_text, r->success};
}

}  // namespace commands::vostrelk_sdk::gateway
