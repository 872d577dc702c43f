// The six-step uninstall: stop the tool's service and processes, uninstall its npm package,
// delete its configuration and install folders, drop its crontab lines, and point the user
// at the PATH lines. Each step reports on "deploy:log" and returns what it removed or stopped;
// what could not be removed is named, and the uninstall claims completion only without it.
// Blocks the calling thread for the whole run. Thread-safe (but not guarded against a
// concurrent deploy, which may recreate what is removed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "desktop/app_handle.h"

namespace commands::cleanup {

// HOME, else USERPROFILE; nothing when neither is set (an empty value is returned as is).
std::optional<std::filesystem::path> home_dir();

inline constexpr const char* kLaunchAgentLabel = "ai.vostrelk.gateway";
inline constexpr std::uint32_t kFallbackUid = 501;

// Something of the installation the uninstall could not remove: a path, or the tool's
// crontab lines, with the system's reason.
struct Remaining {
    std::string what;
    std::string error;
};
using Remainder = std::vector<Remaining>;

// `success` only when nothing of the installation stays; `error` then null, else it names
// what stays (the first few entries and how many more). The answer also lists those first
// entries as {what, error} under `remaining`, with `remaining_count` the number in all.
struct CleanupResult {
    std::uint32_t total_cleaned = 0;
    Remainder remaining;
    bool success() const { return remaining.empty(); }
    std::optional<std::string> error() const;
    json to_json() const;
};

// The uid of `id -u` (trimmed, decimal, an optional "+"); 501 when it cannot be learned.
std::uint32_t parse_uid(std::string_view id_output);
// "gui/{uid}/ai.vostrelk.gateway".
std::string launchd_target(std::uint32_t uid);
// The crontab text without the tool's lines, or nothing when no line mentions it; `dropped`
// is how many went. The text ends with a newline whenever it holds a line, as cron requires.
std::optional<std::string> crontab_without_tool(std::string_view listing, std::uint32_t& dropped);
// Bytes below the folder, links counted as links; 0 when it cannot be listed.
std::uint64_t dir_size(const std::filesystem::path& p);

// Each step removes all it can, says on "deploy:log" what it had to leave and adds that to
// `left` (when given); one entry that cannot go never stops a step or the uninstall.
std::uint32_t stop_vostrelk_processes(desktop::AppHandle& app, Remainder* left = nullptr);
std::uint32_t uninstall_npm_global(desktop::AppHandle& app, Remainder* left = nullptr);
std::uint32_t clean_config_dirs(desktop::AppHandle& app, Remainder* left = nullptr);
std::uint32_t clean_install_dirs(desktop::AppHandle& app, Remainder* left = nullptr);
std::uint32_t clean_scheduled_tasks(desktop::AppHandle& app, Remainder* left = nullptr);

CleanupResult cleanup_vostrelk(desktop::AppHandle& app);

}  // namespace commands::cleanup
