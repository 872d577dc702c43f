#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>

#include <openssl/evp.h>

#include "commands/upgrade/upgrade.h"
#include "lib/fsutil.h"
#include "lib/http.h"
#include "lib/text.h"

namespace commands::upgrade {

namespace {

using update_error::Code;
using Clock = std::chrono::steady_clock;

struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

class Md5 {
public:
    Md5() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr); }
    void update(std::string_view d) { EVP_DigestUpdate(ctx_.get(), d.data(), d.size()); }
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        EVP_DigestFinal_ex(ctx_.get(), out, &n);
        return vk::text::hex_lower(std::string_view(reinterpret_cast<const char*>(out), n));
    }

private:
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx_;
};

UpdateError io(int e) { return update_error::make(Code::io_error, vk::fs::errno_text(e)); }

void emit_progress(desktop::AppHandle& app, std::uint64_t downloaded, std::uint64_t total, std::uint32_t percent,
                   double speed) {
    (void)app.emit(kUpdateProgressEvent,
                   {{"downloaded", downloaded}, {"total", total}, {"percent", percent}, {"speed_kbps", speed}});
}

}  // namespace

std::uint32_t progress_percent(std::uint64_t downloaded, std::uint64_t total) {
    if (total == 0) return 0;
    double p = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
    p = std::clamp(p, 0.0, 4294967295.0);
    return static_cast<std::uint32_t>(std::trunc(p));
}

UpdateResult<std::string> download_update(desktop::AppHandle& app, const std::string& url,
                                          const std::string& save_path, const std::string& expected_md5) {
    const std::uint64_t cancels_at_start = DOWNLOAD_CANCELS.load();
    auto cancelled = [&] { return DOWNLOAD_CANCELS.load() != cancels_at_start; };
    // The hook is polled while nothing arrives too, so a cancel reaches a silent peer.
    auto client = vk::http::Client::create({.total_timeout = std::chrono::seconds(600),
                                            .user_agent = std::string(kDownloadUserAgent),
                                            .cancel = cancelled});
    if (!client)
        return vk::fail(update_error::make(Code::network, "Failed to create HTTP client: " + client.error().message));

    std::optional<UpdateError> failure;
    int fd = -1;
    std::uint64_t total = 0, downloaded = 0;
    Md5 md5;
    Clock::time_point start, last;
    auto drop_file = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
        ::unlink(save_path.c_str());
    };

    vk::http::StreamHandlers h;
    h.on_head = [&](const vk::http::Response& head) {
        if (!head.is_success()) {
            failure = update_error::make(Code::network, "HTTP 错误: " + head.status_line());
            return false;
        }
        total = head.content_length().value_or(0);
        auto parent = stdfs::path(save_path).parent_path();
        if (!parent.empty()) {
            if (auto st = vk::fs::create_dirs(parent); !st) {
                failure = update_error::make(Code::io_error, st.error());
                return false;
            }
        }
        // Never through a link: a name planted where the installer goes must not make us empty or
        // write someone else's file. Only a plain file of our own, with no other name, is emptied.
        fd = ::open(save_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            failure = io(errno);
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
            ::close(fd);
            fd = -1;
            failure = update_error::make(Code::io_error, save_path + " is not a plain file of the current user");
            return false;
        }
        if (::ftruncate(fd, 0) != 0) {
            failure = io(errno);
            return false;
        }
        start = last = Clock::now();
        return true;
    };
    h.on_data = [&](std::string_view chunk) {
        if (cancelled()) {
            drop_file();
            failure = update_error::make(Code::user_cancelled);
            return false;
        }
        std::size_t done = 0;
        while (done < chunk.size()) {
            ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                failure = io(errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        md5.update(chunk);
        downloaded += chunk.size();
        auto now = Clock::now();
        if (now - last >= std::chrono::milliseconds(100)) {
            double s = std::chrono::duration<double>(now - start).count();
            double speed = s > 0 ? static_cast<double>(downloaded) / 1024.0 / s : 0.0;
            emit_progress(app, downloaded, total, progress_percent(downloaded, total), speed);
            last = now;
        }
        return true;
    };

    vk::http::Request req{.url = url, .headers = {{"Accept", "*/*"}}};
    auto r = client->stream(req, h);
    if (failure) {
        if (fd >= 0) ::close(fd);
        return vk::fail(*failure);
    }
    if (!r) {
        if (cancelled()) {
            if (fd >= 0) drop_file();
            return vk::fail(update_error::make(Code::user_cancelled));
        }
        if (fd < 0) return vk::fail(update_error::make(Code::network, "Connection failed: " + r.error().message));
        ::close(fd);  // the partial file stays for diagnosis
        return vk::fail(update_error::make(Code::network, "Download interrupted: " + r.error().message));
    }
    if (::close(fd) != 0) {
        int e = errno;
        return vk::fail(io(e));
    }
    fd = -1;
    emit_progress(app, downloaded, total, 100, 0.0);
    auto digest = md5.hex();
    if (digest != vk::text::to_lower_ascii(expected_md5)) {
        ::unlink(save_path.c_str());
        return vk::fail(UpdateError{Code::hash_mismatch, expected_md5, digest});
    }
    return save_path;
}

}  // namespace commands::upgrade
