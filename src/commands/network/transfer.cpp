#include "commands/network/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "commands/network/internal.h"
#include "core/address_mask.h"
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
// once two seconds have passed without any. A whole body read in one gulp (a fast peer, or a
// reader that was kept waiting while the peer's bytes piled up) still shows its count once.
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
        emit(mean_speed(now), now);
    }
    void quiet() {
        if (!running_) return;
        const auto now = Clock::now();
        if (now - last_byte_ >= kSilentAfter && now - last_emit_ >= kSilentAfter) emit(0, now);
    }
    void finish() {
        if (!running_ || emitted_) return;
        const auto now = Clock::now();
        emit(mean_speed(now), now);
    }

private:
    // KiB/s since the head.
    double mean_speed(Clock::time_point now) const {
        const double elapsed = detail::seconds(now - started_);
        return elapsed > 0 ? static_cast<double>(received_) / 1024.0 / elapsed : 0;
    }
    void emit(double speed, Clock::time_point now) {
        if (spec_.on_progress) spec_.on_progress(received_, total_, speed);
        last_emit_ = now;
        emitted_ = true;
    }
    const TransferSpec& spec_;
    bool running_ = false, emitted_ = false;
    std::uint64_t total_ = 0, received_ = 0;
    Clock::time_point started_{}, last_emit_{}, last_byte_{};
};

}  // namespace

std::string idle_error_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const std::string span = ms % 1000 == 0 ? std::to_string(ms / 1000) + " 秒" : std::to_string(ms) + " 毫秒";
    return span + "内未收到任何数据，下载已中止";
}

std::string too_large_text(std::uint64_t limit) { return "超过大小上限 (" + std::to_string(limit) + " 字节)"; }

namespace {

// Where a body goes: a temporary file put in the destination's place, or a string.
class Outlet {
public:
    virtual ~Outlet() = default;
    // The head is accepted: get ready for the body. Error: the system's text, logged here.
    virtual vk::status open() = 0;
    // Error: the system's text, or "cancelled".
    virtual vk::status push(std::string_view chunk) = 0;
    // Everything pushed is stored; the lowercase SHA-256 hex. Error as push.
    virtual vk::result<std::string> finish() = 0;
    // The whole, accepted body takes its place. Error: the system's text; nothing is left then.
    virtual vk::status commit() = 0;
    // Nothing of the body is kept.
    virtual void discard() = 0;
    // Bytes stored so far, for the log of a failed write.
    virtual std::uint64_t stored() = 0;
};

class FileOutlet final : public Outlet {
public:
    FileOutlet(const TransferSpec& spec) : spec_(spec), dest_(spec.dest) {}
    ~FileOutlet() override { discard(); }

    vk::status open() override {
        auto log = logger();
        std::filesystem::path parent = std::filesystem::path(dest_).parent_path();
        if (!parent.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(parent, ec);
            if (ec) {
                auto text = vk::fs::errno_text(ec.value());
                log->error("[download] 创建目录失败: parent=\"{}\", error={}", parent.string(), text);
                return vk::fail(text);
            }
        }
        if (auto o = open_destination(); !o) {
            log->error("[download] 创建文件失败: dest={}, error={}", dest_, o.error());
            return o;
        }
        sink_.emplace(out_fd(), vk::io::HashingSink::Options{.cancel = spec_.cancel});
        return {};
    }
    vk::status push(std::string_view chunk) override { return sink_->push(chunk); }
    vk::result<std::string> finish() override {
        if (!sink_) return vk::crypto::Digest::hex_of(vk::crypto::Algorithm::sha256, "");
        return sink_->finish();
    }
    std::uint64_t stored() override { return sink_ ? sink_->bytes_written() : 0; }
    vk::status commit() override {
        sink_.reset();
        direct_.reset();
        if (!temp_) return {};
        int e = ::fsync(temp_->fd.get()) == 0 ? temp_->fd.close() : errno;
        if (e == 0 && ::rename(temp_->path.c_str(), dest_.c_str()) != 0) e = errno;
        if (e != 0) {
            discard();
            return vk::fail(vk::fs::errno_text(e));
        }
        temp_.reset();
        return {};
    }
    void discard() override {
        sink_.reset();
        direct_.reset();
        if (!temp_) return;
        temp_->fd.reset();
        ::unlink(temp_->path.c_str());
        temp_.reset();
    }

private:
    int out_fd() const { return temp_ ? temp_->fd.get() : direct_.get(); }
    vk::status open_destination() {
        struct stat st {};
        bool exists = ::stat(dest_.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) return vk::fail(vk::fs::errno_text(EISDIR));
        // A device or pipe named as the destination is written directly and never removed.
        if (exists && !S_ISREG(st.st_mode)) {
            direct_.reset(::open(dest_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            if (!direct_) return vk::fail(vk::fs::errno_text(errno));
            return {};
        }
        auto t = vk::fs::create_temp_beside(dest_);
        if (!t) return vk::fail(t.error());
        // A replaced file keeps its mode; a new one gets the usual mode of a downloaded file.
        if (::fchmod(t->fd.get(), exists ? (st.st_mode & 07777) : 0644) != 0) {
            int e = errno;
            t->fd.reset();
            ::unlink(t->path.c_str());
            return vk::fail(vk::fs::errno_text(e));
        }
        temp_ = std::move(*t);
        return {};
    }

    const TransferSpec& spec_;
    const std::string& dest_;
    std::optional<vk::fs::TempFile> temp_;
    vk::unique_fd direct_;
    // Writing and hashing run beside the transfer; declared after the descriptors it uses
    // so that it stops before they close.
    std::optional<vk::io::HashingSink> sink_;
};

class MemoryOutlet final : public Outlet {
public:
    vk::status open() override { return {}; }
    vk::status push(std::string_view chunk) override {
        body_.append(chunk);
        sha_.update(chunk);
        return {};
    }
    vk::result<std::string> finish() override { return sha_.hex(); }
    vk::status commit() override { return {}; }
    void discard() override { body_.clear(); }
    std::uint64_t stored() override { return body_.size(); }
    std::string take() { return std::move(body_); }

private:
    std::string body_;
    vk::crypto::Digest sha_{vk::crypto::Algorithm::sha256};
};

// Counts and drops.
class NullOutlet final : public Outlet {
public:
    vk::status open() override { return {}; }
    vk::status push(std::string_view chunk) override {
        bytes_ += chunk.size();
        return {};
    }
    vk::result<std::string> finish() override { return std::string(); }
    vk::status commit() override { return {}; }
    void discard() override {}
    std::uint64_t stored() override { return bytes_; }

private:
    std::uint64_t bytes_ = 0;
};

bool has_header(const http::Headers& headers, std::string_view name) {
    for (const auto& h : headers)
        if (vk::text::to_lower_ascii(h.name) == name) return true;
    return false;
}

// The loop itself; `head_out` receives the accepted head, and `headed` says there was one.
vk::result<TransferDone, TransferError> run_once(const TransferSpec& spec, Outlet& out, bool any_status,
                                                 std::uint64_t max_bytes, http::Response& head_out, bool& headed) {
    auto log = logger();
    const std::string& tag = spec.log_tag;
    const std::string& shown = spec.shown_url.empty() ? spec.url : spec.shown_url;
    const std::string& dest = spec.dest;
    const auto idle_limit = spec.idle_limit.value_or(download_idle_limit());
    Pacer pacer(spec);
    // The cancel hook is polled while nothing arrives too: the silence is reported there.
    auto hook = [&] {
        pacer.quiet();
        return spec.cancel && spec.cancel();
    };
    auto client = http::Client::create({.connect_timeout = spec.connect_timeout,
                                        .total_timeout = spec.total_timeout,
                                        .idle_timeout = idle_limit,
                                        .user_agent = spec.user_agent,
                                        .cancel = hook});
    if (!client) {
        log->error("[{}] 创建 HTTP client 失败: {}", tag, client.error().message);
        return vk::fail(TransferError{TransferFailure::connect, client.error().message, client.error().message});
    }

    std::optional<TransferError> own_error;  // a failure of ours that stopped the transfer
    std::optional<vk::crypto::Digest> md5;
    std::optional<std::uint64_t> promised;  // the head's Content-Length
    bool opened = false;                    // the outlet takes the body
    bool cancelled_while_writing = false;
    bool had_enough = false;
    TransferDone done;
    auto started = Clock::now();

    auto io_error = [&](const std::string& text) { return TransferError{TransferFailure::io, text, text}; };
    auto too_large = [&] {
        log->error("[{}] 超过大小上限: url={}, limit={}", tag, shown, max_bytes);
        own_error = TransferError{TransferFailure::too_large, too_large_text(max_bytes), too_large_text(max_bytes)};
        return false;
    };
    auto write_failed = [&](const std::string& text) {
        log->error("[{}] 写文件失败: dest={}, downloaded={}, error={}", tag, dest, out.stored(), text);
        own_error = io_error(text);
    };

    http::StreamHandlers h;
    h.on_head = [&](const http::Response& head) {
        // A part of the body is no body: without a range asked for, a partial answer is refused too.
        const bool partial = head.status == 206 && !has_header(spec.headers, "range");
        if ((!any_status && !head.is_success()) || partial) {
            log->error("[{}] HTTP 错误: url={}, status={}", tag, shown, head.status_line());
            own_error = TransferError{TransferFailure::status, "HTTP error: " + head.status_line(), head.status_line()};
            return false;
        }
        headed = true;
        head_out = head;
        promised = head.content_length();
        done.total = promised.value_or(0);
        // A download's head is worth a line of its own; a service's answer is one call among many.
        log->log(tag == "download" ? spdlog::level::info : spdlog::level::debug,
                 "[{}] 响应成功: status={}, content_length={}", tag, head.status_line(), done.total);
        if (max_bytes > 0 && done.total > max_bytes) return too_large();
        started = Clock::now();
        if (auto o = out.open(); !o) {
            own_error = io_error(o.error());
            return false;
        }
        opened = true;
        if (spec.with_md5) md5.emplace(vk::crypto::Algorithm::md5);
        pacer.start(done.total);
        return true;
    };
    h.on_data = [&](std::string_view chunk) {
        if (max_bytes > 0 && chunk.size() > max_bytes - done.bytes) return too_large();
        if (auto w = out.push(chunk); !w) {
            if (w.error() == "cancelled") {
                cancelled_while_writing = true;
                return false;
            }
            write_failed(w.error());
            return false;
        }
        if (md5) md5->update(chunk);
        done.bytes += chunk.size();
        if (spec.enough && spec.enough(done.bytes)) {
            had_enough = true;
            return false;
        }
        pacer.data(done.bytes);
        return true;
    };

    vk::http::Request req{.method = spec.method,
                          .url = spec.url,
                          .headers = spec.headers,
                          .body = spec.body,
                          .redirects = spec.redirects,
                          .only_own_headers = spec.only_own_headers};
    auto r = client->stream(req, h);
    // The writer trails the transfer: when the transfer broke, a write that failed on
    // what had arrived is still the cause, as it is when it stops the transfer.
    if (!r && !own_error && opened && r.error().kind != http::ErrorKind::cancelled) {
        if (auto d = out.finish(); !d && d.error() != "cancelled") write_failed(d.error());
    }
    if (own_error) {
        out.discard();
        return vk::fail(*own_error);
    }
    if (!r || cancelled_while_writing) {
        const bool cancelled = cancelled_while_writing || r.error().kind == http::ErrorKind::cancelled;
        out.discard();
        if (cancelled) {
            log->info("[{}] 下载被取消: url={}, downloaded={}/{}", tag, shown, done.bytes, done.total);
            return vk::fail(TransferError{TransferFailure::cancelled, "cancelled", "cancelled"});
        }
        const auto& e = r.error();
        if (e.kind == http::ErrorKind::idle) {
            log->error("[{}] 下载停滞: url={}, downloaded={}/{}, idle_limit_ms={}", tag, shown, done.bytes, done.total,
                       idle_limit.count());
            return vk::fail(
                TransferError{TransferFailure::idle, idle_error_text(idle_limit), idle_error_text(idle_limit)});
        }
        if (!e.after_head) {
            log->error("[{}] 连接失败: url={}, error={}", tag, shown, e.message);
            return vk::fail(TransferError{TransferFailure::connect, "Connection failed: " + e.message, e.message});
        }
        log->error("[{}] 读取数据块失败: url={}, downloaded={}, error={}", tag, shown, done.bytes, e.message);
        return vk::fail(TransferError{TransferFailure::interrupted, e.message, e.message});
    }
    // A body shorter than its head promised is a cut, whatever the connection said about it.
    const bool bodiless = spec.method == "HEAD" || r->head.status == 204 || r->head.status == 304;
    if (opened && promised && !bodiless && !had_enough && done.bytes < *promised) {
        out.discard();
        auto text = fmt::format("transfer closed with {} bytes remaining to read", *promised - done.bytes);
        log->error("[{}] 读取数据块失败: url={}, downloaded={}, error={}", tag, shown, done.bytes, text);
        return vk::fail(TransferError{TransferFailure::interrupted, text, text});
    }
    pacer.finish();
    auto d = out.finish();
    if (!d) {
        log->error("[{}] 写文件失败: dest={}, downloaded={}, error={}", tag, dest, out.stored(), d.error());
        out.discard();
        return vk::fail(io_error(d.error()));
    }
    done.sha256 = *d;  // no head accepted: the digest of nothing
    done.md5 = md5 ? md5->hex() : vk::crypto::Digest::hex_of(vk::crypto::Algorithm::md5, "");
    done.seconds = detail::seconds(Clock::now() - started);
    // The verdict comes before the rename: a body that is refused never takes the
    // destination's place, and an older file there stays as it was.
    if (spec.accept) {
        if (auto refusal = spec.accept(done)) {
            out.discard();
            return vk::fail(TransferError{TransferFailure::refused, *refusal, *refusal});
        }
    }
    if (auto c = out.commit(); !c) {
        log->error("[{}] 写文件失败: dest={}, downloaded={}, error={}", tag, dest, done.bytes, c.error());
        return vk::fail(io_error(c.error()));
    }
    return done;
}

// Every failure says whether a head had been accepted, and its status.
vk::result<TransferDone, TransferError> run(const TransferSpec& spec, Outlet& out, bool any_status,
                                            std::uint64_t max_bytes, http::Response* head_out) {
    http::Response head;
    bool headed = false;
    auto r = run_once(spec, out, any_status, max_bytes, head, headed);
    if (!r && headed) {
        r.error().after_head = true;
        r.error().status = head.status;
    }
    if (head_out) *head_out = std::move(head);
    return r;
}

}  // namespace

vk::result<TransferDone, TransferError> transfer_to_file(const TransferSpec& spec) {
    FileOutlet out(spec);
    return run(spec, out, false, spec.max_bytes, nullptr);
}

vk::result<TransferDone, TransferError> transfer_discarding(const TransferSpec& spec) {
    NullOutlet out;
    return run(spec, out, false, spec.max_bytes, nullptr);
}

TransferSpec spec_for(const vk::http::Request& req) {
    TransferSpec s;
    s.method = req.method;
    s.url = req.url;
    s.headers = req.headers;
    s.body = req.body;
    s.redirects = req.redirects;
    s.only_own_headers = req.only_own_headers;
    return s;
}

vk::result<http::Response, http::Error> send_bounded(const http::Client& client, const http::Request& req) {
    const auto& o = client.options();
    auto spec = spec_for(req);
    spec.shown_url = vk::mask_addresses(req.url);
    spec.log_tag = "http";
    spec.user_agent = o.user_agent;
    spec.connect_timeout = o.connect_timeout;
    spec.total_timeout = o.total_timeout;
    if (o.idle_timeout.count() > 0) spec.idle_limit = o.idle_timeout;
    spec.cancel = o.cancel;
    spec.any_status = true;
    auto r = transfer_to_memory(spec);
    if (r) return std::move(r->response);
    const auto& e = r.error();
    switch (e.kind) {
        case TransferFailure::connect:
            return vk::fail(http::Error{http::ErrorKind::connect, e.cause, false});
        case TransferFailure::cancelled:
            return vk::fail(http::Error{http::ErrorKind::cancelled, e.cause, false});
        case TransferFailure::idle:
            return vk::fail(http::Error{http::ErrorKind::idle, e.cause, e.after_head});
        default:
            return vk::fail(http::Error{http::ErrorKind::body, e.cause, true});
    }
}

vk::result<Fetched, TransferError> transfer_to_memory(const TransferSpec& spec) {
    MemoryOutlet out;
    Fetched f;
    auto r = run(spec, out, spec.any_status, spec.max_bytes > 0 ? spec.max_bytes : kBodyInMemoryLimit, &f.response);
    if (!r) return vk::fail(r.error());
    f.done = std::move(*r);
    f.response.body = out.take();
    return f;
}

}  // namespace commands::network
