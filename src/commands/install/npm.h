// Installing the tool with the npm of a private Node.js into npm's standard layout.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/install/node_install.h"
#include "commands/texts.h"
#include "core/process.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::install {

// Settings of this build.
inline constexpr const char* kDefaultRegistry = "https://registry.npmjs.org";
// A proposed registry on the maker's own CDN is refused: this install never uses one.
inline constexpr const char* kCdnHost = "cdn.rivoxen.com";

// The command that runs npm with the Node.js of node_dir: program "<node dir>/node" and the
// single argument npm-cli.js of that distribution; nothing when either is missing. Callers
// append npm's own arguments and set the folder and environment.
std::optional<vk::proc::Spec> npm_command(const stdfs::path& node_dir);

struct PreparedInstall {
    vk::proc::Spec command;  // not started
    stdfs::path install_dir;
    std::string registry;  // the effective one
    std::string spec;      // "vostrelk@<version>"
};

// Checks the inputs, chooses the registry, creates the install folder and its anchor file
// and returns the ready npm command. Emits its log lines on the way; starts nothing.
vk::result<PreparedInstall> build_free_npm_install(desktop::AppHandle& app, const std::string& install_dir,
                                                   const std::string& node_path, const std::string& version,
                                                   const std::optional<std::string>& registry);

// Logs how many packages the install produced and whether the built-in plugins'
// dependencies are present. Never fails.
void emit_deps_diagnostic(desktop::AppHandle& app, const stdfs::path& dir, texts::Key label);

// Runs the prepared install to its end, without progress and without cancel.
vk::result<InstallResult> install_vostrelk_via_npm(desktop::AppHandle& app, const std::string& install_dir,
                                                   const std::string& node_path, const std::string& version,
                                                   const std::optional<std::string>& registry);

// --- the cancellable variant with stage progress ---

// True asks the running progress install to stop at its next poll.
extern std::atomic<bool> NPM_INSTALL_CANCELLED;

void emit_npm_progress(desktop::AppHandle& app, const std::string& stage, std::uint32_t installed_count,
                       const std::optional<std::string>& current_package, const std::string& message);

// The package folders directly in node_modules (scoped ones one level deeper) and the
// name of the one modified last.
std::pair<std::uint32_t, std::optional<std::string>> count_installed_packages(const stdfs::path& node_modules);

// A cancel or failure puts the node_modules from before back whole. `cause`, when given,
// receives the failure's own reason without the command's wording around it.
vk::result<InstallResult> install_vostrelk_via_npm_progress(desktop::AppHandle& app, const std::string& install_dir,
                                                            const std::string& node_path, const std::string& version,
                                                            const std::optional<std::string>& registry,
                                                            std::string* cause = nullptr);

// What went wrong, from npm's standard error: the first line of npm's error report that
// names the fault (not its "code", "syscall" or log-file lines), else its "code" line, else
// the last line that is not blank and not part of the report; "未知错误" when none.
std::string npm_error_cause(const std::vector<std::string>& lines);

// The "npm install 失败 (exit=…)" log line from npm's error lines (the last 20), and in
// `last` the cause (npm_error_cause). A signal counts as -1.
std::string npm_failure_log(const std::vector<std::string>& lines, const std::optional<int>& code, std::string& last);

}  // namespace commands::install
