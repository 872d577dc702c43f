#include "commands/network/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "commands/network/internal.h"
#include "core/digest.h"
#include "core/fsutil.h"
#include "core/hashing_sink.h"
#include "core/text.h"

namespace commands::network {

namespace http = vk::http;
using detail::Clock;
using detail::logger;

namespace {

constexpr std::chrono::milliseconds kProgressEvery{100};
constexpr std::chrono::milliseconds kSilentAfter{2000};

// Progress at most every 100 ms while bytes arrive (the mean since the head), and a speed of 0
// once two seconds have passed without any.
class Pacer {
public:
    explicit Pacer(const TransferSpec& spec) : spec_(spec) {}
    void start(std::uint64_t total) {
        total_ = total;
        started_ = last_emit_ = last_byte_ = Clock::now();
        running_ = true;
    }
    void data(std::uint64_t received) {
        received_ = received;
        const auto now = Clock::now();
        last_byte_ = now;
        if (now - last_emit_ < kProgressEvery) return;
        const double elapsed = detail::seconds(now - started_);
        emit(elapsed > 0 ? static_cast<double>(received_) / 1024.0 / elapsed : 0, now);
    }
    void quiet() {
        if (!running_) return;
        const auto now = Clock::now();
        if (now - last_byte_ >= kSilentAfter && now - last_emit_ >= kSilentAfter) emit(0, now);
    }

private:
    void emit(double speed, Clock::time_point now) {
        if (spec_.on_progress) spec_.on_progress(received_, total_, speed);
        last_emit_ = now;
    }
    const TransferSpec& spec_;
    bool running_ = false;
    std::uint64_t total_ = 0, received_ = 0;
    Clock::time_point started_{}, last_emit_{}, last_byte_{};
};

}  // namespace

std::string idle_error_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const std::string span = ms % 1000 == 0 ? std::to_string(ms / 1000) + " 秒" : std::to_string(ms) + " 毫秒";
    return span + "内未收到任何数据，下载已中止";
}

vk::result<TransferDone, TransferError> transfer_to_file(const TransferSpec& spec) {
    auto log = logger();
    const std::string& shown = spec.shown_url.empty() ? spec.url : spec.shown_url;
    const std::string& dest = spec.dest;
    const auto idle_limit = download_idle_limit();
    Pacer pacer(spec);
    // The cancel hook is polled while nothing arrives too: the silence is reported there.
    auto hook = [&] {
        pacer.quiet();
        return spec.cancel && spec.cancel();
    };
    auto client = http::Client::create({.total_timeout = std::chrono::seconds(600),
                                        .idle_timeout = idle_limit,
                                        .user_agent = spec.user_agent,
                                        .cancel = hook});
    if (!client) {
        log->error("[download] 创建 HTTP client 失败: {}", client.error().message);
        return vk::fail(TransferError{TransferFailure::connect, client.error().message});
    }

    std::optional<TransferError> own_error;  // a failure of ours that stopped the transfer
    // A device or pipe named as the destination is written directly and never removed.
    std::optional<vk::fs::TempFile> temp;
    vk::fs::UniqueFd direct;
    auto out_fd = [&] { return temp ? temp->fd.get() : direct.get(); };
    // Writing and hashing run beside the transfer; declared after the descriptors it uses
    // so that it stops before they close.
    std::optional<vk::io::HashingSink> sink;
    std::optional<vk::crypto::Digest> md5;
    bool cancelled_while_writing = false;
    TransferDone done;
    auto started = Clock::now();

    auto remove_partial = [&] {
        sink.reset();
        direct.reset();
        if (!temp) return;
        temp->fd.reset();
        ::unlink(temp->path.c_str());
        temp.reset();
    };
    auto io_error = [&](std::string text) { return TransferError{TransferFailure::io, std::move(text)}; };
    // Error: the system's text; the temporary file is gone either way.
    auto commit = [&]() -> vk::status {
        direct.reset();
        if (!temp) return {};
        int e = ::fsync(temp->fd.get()) == 0 ? temp->fd.close() : errno;
        if (e == 0 && ::rename(temp->path.c_str(), dest.c_str()) != 0) e = errno;
        if (e != 0) {
            remove_partial();
            return vk::fail(vk::fs::errno_text(e));
        }
        temp.reset();
        return {};
    };
    auto open_destination = [&]() -> vk::status {
        struct stat st {};
        bool exists = ::stat(dest.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) return vk::fail(vk::fs::errno_text(EISDIR));
        if (exists && !S_ISREG(st.st_mode)) {
            direct.reset(::open(dest.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            if (!direct) return vk::fail(vk::fs::errno_text(errno));
            return {};
        }
        auto t = vk::fs::create_temp_beside(dest);
        if (!t) return vk::fail(t.error());
        // A replaced file keeps its mode; a new one gets the usual mode of a downloaded file.
        if (::fchmod(t->fd.get(), exists ? (st.st_mode & 07777) : 0644) != 0) {
            int e = errno;
            t->fd.reset();
            ::unlink(t->path.c_str());
            return vk::fail(vk::fs::errno_text(e));
        }
        temp = std::move(*t);
        return {};
    };

    http::StreamHandlers h;
    h.on_head = [&](const http::Response& head) {
        if (!head.is_success()) {
            log->error("[download] HTTP 错误: url={}, status={}", shown, head.status_line());
            own_error = TransferError{TransferFailure::status, "HTTP error: " + head.status_line()};
            return false;
        }
        done.total = head.content_length().value_or(0);
        log->info("[download] 响应成功: status={}, content_length={}", head.status_line(), done.total);
        started = Clock::now();
        std::filesystem::path parent = std::filesystem::path(dest).parent_path();
        if (!parent.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(parent, ec);
            if (ec) {
                own_error = io_error(vk::fs::errno_text(ec.value()));
                log->error("[download] 创建目录失败: parent=\"{}\", error={}", parent.string(), own_error->message);
                return false;
            }
        }
        if (auto o = open_destination(); !o) {
            log->error("[download] 创建文件失败: dest={}, error={}", dest, o.error());
            own_error = io_error(o.error());
            return false;
        }
        sink.emplace(out_fd(), vk::io::HashingSink::Options{.cancel = spec.cancel});
        if (spec.with_md5) md5.emplace(vk::crypto::Algorithm::md5);
        pacer.start(done.total);
        return true;
    };
    h.on_data = [&](std::string_view chunk) {
        if (auto w = sink->push(chunk); !w) {
            if (w.error() == "cancelled") {
                cancelled_while_writing = true;
                return false;
            }
            log->error("[download] 写文件失败: dest={}, downloaded={}, error={}", dest, sink->bytes_written(),
                       w.error());
            own_error = io_error(w.error());
            return false;
        }
        if (md5) md5->update(chunk);
        done.bytes += chunk.size();
        pacer.data(done.bytes);
        return true;
    };

    vk::http::Request req{.url = spec.url, .headers = spec.headers};
    auto r = client->stream(req, h);
    // The writer trails the transfer: when the transfer broke, a write that failed on
    // what had arrived is still the cause, as it is when it stops the transfer.
    if (!r && !own_error && sink && r.error().kind != http::ErrorKind::cancelled) {
        if (auto d = sink->finish(); !d && d.error() != "cancelled") {
            log->error("[download] 写文件失败: dest={}, downloaded={}, error={}", dest, sink->bytes_written(),
                       d.error());
            own_error = io_error(d.error());
        }
    }
    if (own_error) {
        remove_partial();
        return vk::fail(*own_error);
    }
    if (!r || cancelled_while_writing) {
        const bool cancelled = cancelled_while_writing || r.error().kind == http::ErrorKind::cancelled;
        remove_partial();
        if (cancelled) {
            log->info("[download] 下载被取消: url={}, downloaded={}/{}", shown, done.bytes, done.total);
            return vk::fail(TransferError{TransferFailure::cancelled, "cancelled"});
        }
        const auto& e = r.error();
        if (e.kind == http::ErrorKind::idle) {
            log->error("[download] 下载停滞: url={}, downloaded={}/{}, idle_limit_ms={}", shown, done.bytes, done.total,
                       idle_limit.count());
            return vk::fail(TransferError{TransferFailure::idle, idle_error_text(idle_limit)});
        }
        if (!e.after_head) {
            log->error("[download] 连接失败: url={}, error={}", shown, e.message);
            return vk::fail(TransferError{TransferFailure::connect, "Connection failed: " + e.message});
        }
        log->error("[download] 读取数据块失败: url={}, downloaded={}, error={}", shown, done.bytes, e.message);
        return vk::fail(TransferError{TransferFailure::interrupted, e.message});
    }
    if (sink) {
        auto d = sink->finish();
        if (!d) {
            log->error("[download] 写文件失败: dest={}, downloaded={}, error={}", dest, sink->bytes_written(),
                       d.error());
            remove_partial();
            return vk::fail(io_error(d.error()));
        }
        done.sha256 = *d;
    } else {
        done.sha256 =
            vk::crypto::Digest::hex_of(vk::crypto::Algorithm::sha256, "");  // no head accepted: nothing was written
    }
    done.md5 = md5 ? md5->hex() : vk::crypto::Digest::hex_of(vk::crypto::Algorithm::md5, "");
    done.seconds = detail::seconds(Clock::now() - started);
    // The verdict comes before the rename: a body that is refused never takes the
    // destination's place, and an older file there stays as it was.
    if (spec.accept) {
        if (auto refusal = spec.accept(done)) {
            remove_partial();
            return vk::fail(TransferError{TransferFailure::refused, *refusal});
        }
    }
    if (auto c = commit(); !c) {
        log->error("[download] 写文件失败: dest={}, downloaded={}, error={}", dest, done.bytes, c.error());
        return vk::fail(io_error(c.error()));
    }
    return done;
}

}  // namespace commands::network
