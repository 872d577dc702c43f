// The application's own update: version facts, the installer download with its MD5
// check and cancel, and the bundle replacement that ends the process. Errors are
// UpdateError codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "commands/update_error.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::upgrade {

namespace stdfs = std::filesystem;
using commands::update_error::UpdateError;
template <class T>
using UpdateResult = vk::result<T, UpdateError>;

// ---- version commands ----

std::string get_app_version();
std::string get_platform_key();
// Dot-separated unsigned numbers compared part by part; a part that is not a number counts as 0.
int compare_versions(const std::string& a, const std::string& b);
// "<system temp>/vostrelk-update-<uid>", created (0700) when missing; when that name is held
// by something that is not this user's private folder, a fresh private folder beside it.
UpdateResult<std::string> get_temp_dir();

// ---- installer download ----

inline constexpr const char* kDownloadUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

// Counts cancel requests of download_update; a download is cancelled once the count moves past
// the value it started with, so a cancel reaches the downloads running when it came, and a new
// download never takes back a cancel that an earlier one has not yet read.
inline std::atomic<std::uint64_t> DOWNLOAD_CANCELS{0};
inline void cancel_download_update() { DOWNLOAD_CANCELS.fetch_add(1); }

// Whole percent of downloaded/total (divide first, in double precision), 0 when total is 0.
std::uint32_t progress_percent(std::uint64_t downloaded, std::uint64_t total);

// Streams url into save_path, emitting "update-progress"; answers save_path once its MD5
// equals expected_md5 (either case). A mismatch or a cancel deletes the file.
UpdateResult<std::string> download_update(desktop::AppHandle& app, const std::string& url, const std::string& save_path,
                                          const std::string& expected_md5);

// ---- bundle replacement ----

// What the replacement asks of the host; tests point these into their own folders.
struct BundleSeams {
    // The running executable; nothing when it cannot be told.
    std::function<std::optional<stdfs::path>()> current_exe;
    // Moves a folder; the default is rename(2).
    std::function<std::error_code(const stdfs::path& from, const stdfs::path& to)> rename;
};
BundleSeams& bundle_seams();

// The nearest path from the executable upwards whose extension is "app".
std::optional<stdfs::path> find_bundle_path(const stdfs::path& exe);
// The text in single quotes for /bin/sh, each quote inside written as '\''.
std::string shell_quote(const std::string& s);
// The shell chain that swaps in the new bundle with administrator rights: the old bundle is
// kept aside until the new one is in place and put back when the move fails.
std::string privileged_swap_command(const std::string& bundle, const std::string& new_bundle);

// Replaces the running bundle with the installer's and ends the application through the
// handle (exit status 0) after starting the relaunch; otherwise the error code. The new
// bundle must pass the code-signing tool's deep, strict verification and carry the running
// bundle's signing team ("INSTALL_FAILED:SIGNATURE_INVALID", "INSTALL_FAILED:TEAM_MISMATCH");
// an installer stopped by an unpacking bound answers "INSTALL_FAILED:UNPACK_LIMIT".
UpdateResult<void> install_update(desktop::AppHandle& app, const std::string& file_path);

}  // namespace commands::upgrade
