/*
 * Downloads an installer to a given path, checks its MD5 digest and sends progress events
 * meanwhile. download_update inspects what already stands at the target, then gives
 * transfer_to_file a spec whose callbacks handle cancelling, progress and acceptance. Each kind of
 * transfer failure is then turned into an update error code. Cancelling works through the shared
 * counter DOWNLOAD_CANCELS, not through a handle to one download.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>

#include "commands/network/transfer.h"
#include "commands/upgrade/upgrade.h"
#include "core/address_mask.h"
#include "core/text.h"
#include "desktop/event_names.h"

namespace commands::upgrade {

namespace {

using update_error::Code;

// The result of the emit is dropped, so an event that cannot be delivered does not stop the
// download.
void emit_progress(desktop::AppHandle& app, std::uint64_t downloaded, std::uint64_t total, std::uint32_t percent,
                   double speed) {
    (void)app.emit(desktop::events::kUpdateProgress,
                   {{"downloaded", downloaded}, {"total", total}, {"percent", percent}, {"speed_kbps", speed}});
}

}  // namespace

std::uint32_t progress_percent(std::uint64_t downloaded, std::uint64_t total) {
    // Without a known total there is nothing to divide by, and the progress stays at 0.
    if (total == 0) return 0;
    double p = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
    // Keeps the value within 32 bits, since casting a larger double would be undefined. It does
    // not cap at 100: 3 bytes of 2 give 150.
    p = std::clamp(p, 0.0, 4294967295.0);
    // Rounds down, so 999 of 1000 bytes show 99 and not 100.
    return static_cast<std::uint32_t>(std::trunc(p));
}

UpdateResult<std::string> download_update(desktop::AppHandle& app, const std::string& url, const std::string& save_path,
                                          const std::string& expected_md5) {
    // Must be read before the transfer starts. If the counter stands at 4, an earlier cancel has
    // no effect on this download, and a change to 5 stops it.
    const std::uint64_t cancels_at_start = DOWNLOAD_CANCELS.load();
    // Never through a link: a name planted where the installer goes must not be taken for our
    // file. Only a plain file of our own, with no other name, is replaced.
    struct stat st {};
    // A failed lstat, as when nothing exists at that path, lets the download go on.
    if (::lstat(save_path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1))
        return vk::fail(update_error::make(Code::io_error, save_path + " is not a plain file of the current user"));

    network::TransferSpec spec;
    spec.url = url;
    spec.shown_url = vk::mask_addresses(url);
    spec.dest = save_path;
    spec.headers = {{"Accept", "*/*"}};
    spec.user_agent = std::string(kDownloadUserAgent);
    spec.cancel = [cancels_at_start] { return DOWNLOAD_CANCELS.load() != cancels_at_start; };
    spec.with_md5 = true;
    spec.on_progress = [&app](std::uint64_t received, std::uint64_t total, double speed) {
        emit_progress(app, received, total, progress_percent(received, total), speed);
    };
    // Lets the expected digest be given in capitals; the computed one is compared as it comes.
    const std::string want = vk::text::to_lower_ascii(expected_md5);
    std::string actual;
    spec.accept = [&](const network::TransferDone& d) -> std::optional<std::string> {
        // Kept before the comparison so that the refused case below can report the computed
        // digest.
        actual = d.md5;
        if (d.md5 == want) return std::nullopt;
        return std::string("md5");
    };
    auto r = network::transfer_to_file(spec);
    if (!r) {
        using network::TransferFailure;
        const auto& e = r.error();
        switch (e.kind) {
            case TransferFailure::cancelled:
                return vk::fail(update_error::make(Code::user_cancelled));
            case TransferFailure::refused:
                // No file answers to a checksum it does not match, an earlier one at that name included.
                ::unlink(save_path.c_str());
                return vk::fail(UpdateError{Code::hash_mismatch, expected_md5, actual});
            case TransferFailure::io:
                return vk::fail(update_error::make(Code::io_error, e.message));
            case TransferFailure::status:
                return vk::fail(
                    update_error::make(Code::network, "HTTP 错误: " + e.message.substr(e.message.find(':') + 2)));
            case TransferFailure::connect:
            case TransferFailure::idle:
                return vk::fail(update_error::make(Code::network, e.message));
            // Leaves the switch for the return below it, which also covers a kind the switch does
            // not name.
            case TransferFailure::interrupted:
                break;
        }
        return vk::fail(update_error::make(Code::network, "Download interrupted: " + e.message));
    }
    // With an unknown total the callback reported 0 percent throughout, so this last event is what
    // brings the display to 100.
    emit_progress(app, r->bytes, r->total, 100, 0.0);
    return save_path;
}

}  // namespace commands::upgrade
