// Runs the tool's sub-commands. "vostrelk" as the executable means the deployed
// Node.js with the warning flag and the entry script; a ".js"/".mjs" path runs on
// Node.js; anything else runs as it is. Every child gets the PATH of
// discovery::build_env_path and otherwise the application's environment.
// All runs block the calling thread; call them off the main thread. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::vostrelk_sdk::runner {

inline constexpr const char* kToolName = "vostrelk";
inline constexpr const char* kNodeFlag = "--disable-warning=ExperimentalWarning";
inline constexpr std::size_t kDisplayCutBytes = 2000;
// What the answer of a streamed command keeps of its standard output: every line already went out
// as an event, so the answer carries only its start and end.
inline constexpr std::size_t kStreamedAnswerBytes = 64 * 1024;

// One finished run; both texts are UTF-8 with invalid sequences replaced.
struct CmdOutput {
    std::string stdout_text;
    std::string stderr_text;
    bool success = false;     // normal exit with code 0
    std::optional<int> code;  // absent when a signal ended the process
};

// Terminal control sequences removed: ESC "[" ... up to the first ASCII letter, and lone ESCs.
std::string strip_ansi(std::string_view text);
// Whole when at most 2000 bytes, else the longest prefix on a character boundary and "...(截断)".
std::string display_cut(std::string_view text);

// The one-line display form of a command, for log lines.
std::string format_cmd(const std::string& bin, const std::vector<std::string>& args);
// The prepared, not started command. A `secret` is masked in the runner's own log lines.
vk::proc::Spec build_command(const std::string& bin, const std::vector<std::string>& args,
                             const std::string& secret = "");

struct RunOptions {
    // Nothing: wait for the end. A time-out kills the process group and fails the run.
    std::optional<std::chrono::seconds> timeout;
    // Masked as "***" in every log line the runner writes and in its failure texts.
    std::string secret;
    // Further texts masked the same way (several credentials in one command line).
    std::vector<std::string> secrets;
};

// Captured run, empty standard input. A non-zero exit is data; only a failed start
// ("Failed to execute {bin}: {error}") or a time-out ("命令超时 ({n}s) 已终止: {cmd}") fails.
vk::result<CmdOutput> run_cmd_raw(const std::string& bin, const std::vector<std::string>& args,
                                  const RunOptions& opts = {});
// Captured run under a limit in whole seconds, with start, progress and end lines in the log.
vk::result<CmdOutput> run_cmd_raw_with_timeout(const std::string& bin, const std::vector<std::string>& args,
                                               std::uint64_t timeout_secs);
// "vostrelk" with the arguments; the standard output, or the cleaned standard error as the failure.
// A time-out fails as run_cmd_raw's does.
vk::result<std::string> run_cmd(const std::vector<std::string>& args, const RunOptions& opts = {});
// "vostrelk" with the arguments, every non-blank line sent on "deploy:log" as it arrives;
// the collected standard output, or the collected standard error as the failure.
// A time-out fails with "命令超时 ({n}s) 已终止: {cmd}".
vk::result<std::string> run_cmd_with_logs(desktop::AppHandle& app, const std::vector<std::string>& args,
                                          const RunOptions& opts = {});

// The system's text of a failed start, without the program name vk::proc::run puts first.
std::string spawn_error_text(const std::string& error, const std::string& program);
// An argument list in debug notation: ["a", "b \"c\""].
std::string debug_list(const std::vector<std::string>& args);

// The time since `start` in seconds with one decimal, as the log lines show it.
std::string seconds_since(std::chrono::steady_clock::time_point start);

}  // namespace commands::vostrelk_sdk::runner
