// File downloads with an incremental SHA-256, the no-save download, the CDN manifest
// fetch and the local hash check.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "commands/events.h"
#include "commands/network/internal.h"
#include "commands/network/network.h"
#include "commands/network/transfer.h"
#include "core/address_mask.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/sha256.h"
#include "core/text.h"

namespace commands::network {

namespace http = vk::http;
using detail::Clock;
using detail::fixed1;
using detail::fixed2;
using detail::logger;

namespace detail {
// Downloads URLs to a file, to nowhere or into memory, and hashes files already on disk. Each
// download fills a TransferSpec and blocks in one of the transfer functions, which do the network
// work and call back into whatever hooks the spec sets: progress, cancel, early stop, final
// verdict. File downloads share one board of cancel flags behind a mutex. After a cancel request
// the board stays pending, so a reset has to come before the next file download can run. Failures
// come back as result values with a text, not as exceptions.
std::shared_ptr<spdlog::logger> logger() { return vk::log::get("vostrelk_app_lib::commands::network"); }
}  // namespace detail

namespace {

// Cancel requests. Each transfer holds its own flag, so a reset made for a later download
// never revives one that was told to stop (it would otherwise go on and rename its file over
// the later one's). A request made while no transfer has registered yet stays pending until
// the next reset, so a cancel sent just before a download starts is not lost.
struct CancelBoard {
    // Guards `pending` and `running`. The flags themselves are atomic, because a transfer polls
    // its own flag without taking this lock.
    std::mutex mu;
    bool pending = false;
    std::set<std::shared_ptr<std::atomic<bool>>> running;
};
// A function-local static is built on first use, and the language makes that first use safe across
// threads.
CancelBoard& board() {
    static CancelBoard b;
    return b;
}

// Registers one flag for exactly as long as the object lives, so it has to stay in scope for the
// whole transfer.
class TransferCancel {
public:
    TransferCancel() : flag_(std::make_shared<std::atomic<bool>>(false)) {
        auto& b = board();
        std::lock_guard lk(b.mu);
        // Reading `pending` and inserting the flag happen under one lock. A concurrent cancel
        // therefore either has already set `pending` or finds the flag in `running`; it cannot
        // fall between the two.
        if (b.pending) flag_->store(true);
        b.running.insert(flag_);
    }
    ~TransferCancel() {
        auto& b = board();
        std::lock_guard lk(b.mu);
        b.running.erase(flag_);
    }
    // A copy would share the flag, and the first of the two to be destroyed would take it off the
    // board while the other transfer still runs.
    TransferCancel(const TransferCancel&) = delete;
    TransferCancel& operator=(const TransferCancel&) = delete;
    // Safe to copy into hooks that outlive no transfer: the flag is shared.
    std::function<bool()> hook() const {
        return [f = flag_] { return f->load(); };
    }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

constexpr std::chrono::milliseconds kDefaultIdleLimit{30'000};

}  // namespace

void cancel_file_downloads() {
    auto& b = board();
    std::lock_guard lk(b.mu);
    // Set even when transfers are running, so one that registers after this call starts out
    // cancelled.
    b.pending = true;
    for (const auto& f : b.running) f->store(true);
}

void reset_file_download_cancel() {
    auto& b = board();
    std::lock_guard lk(b.mu);
    // Flags already raised are left alone; only transfers registered from now on are affected.
    b.pending = false;
}

std::chrono::milliseconds download_idle_limit() {
    const char* v = std::getenv("VK_DOWNLOAD_IDLE_MS");
    if (!v || !*v) return kDefaultIdleLimit;
    char* end = nullptr;
    // strtoll reports overflow only through errno and never clears it, so an old value would make
    // a good number look bad.
    errno = 0;
    const long long ms = std::strtoll(v, &end, 10);
    // The whole text must be a positive number: "1500" gives 1500 ms, while "30s", "0", "-5" and
    // an overflowing value all fall back to the default.
    if (errno != 0 || *end != '\0' || ms <= 0) return kDefaultIdleLimit;
    return std::chrono::milliseconds(ms);
}

namespace {

std::string hash_mismatch_text(const std::string& expected, const std::string& actual) {
    return "SHA256 校验失败：期望 " + expected + "，实际 " + actual;
}

}  // namespace

std::string user_agent() { return fmt::format("npm/10.9.0 node/v22.14.0 {} {}", "darwin", "x64"); }

json DownloadResult::to_json() const { return json{{"success", success}, {"path", path}, {"verified", verified}}; }

json HashCheckResult::to_json() const {
    json o;
    o["exists"] = exists;
    o["hash_match"] = hash_match;
    // Null when the file was not found, so the key is present in either case.
    o["local_hash"] = local_hash ? json(*local_hash) : json(nullptr);
    return o;
}

namespace {

http::Request download_request(const std::string& url) {
    return {.url = url, .headers = {{"Accept", "*/*"}, {"Accept-Language", kAcceptLanguage}}};
}

// "a/b.zip" gives "b.zip", a name without a slash comes back whole, and a path ending in a slash
// gives an empty string.
std::string last_component(const std::string& p) {
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string debug_quoted(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

// The page's progress of a download step, from the loop's byte counts.
std::function<void(std::uint64_t, std::uint64_t, double)> progress_of(desktop::AppHandle& app, std::uint32_t step) {
    // `app` is held by reference, so the returned function must not outlive the handle. The
    // callers here use it only during their own blocking call.
    return [&app, step](std::uint64_t received, std::uint64_t total, double speed) {
        ProgressEvent ev;
        ev.step = step;
        ev.speed_kbps = speed;
        // Total is 0 when the head gave no length; the percentage then stays at 0 while the speed
        // still updates.
        ev.percent = total > 0 ? static_cast<double>(received) / static_cast<double>(total) * 100.0 : 0;
        emit_progress(app, ev);
    };
}

// The body as UTF-8, decoded by the charset the content type names.
std::string decode_body(const std::string& body, const std::optional<std::string>& content_type) {
    std::string charset;
    if (content_type) {
        auto lower = vk::text::to_lower_ascii(*content_type);
        auto p = lower.find("charset=");
        if (p != std::string::npos) {
            // The 8 is the length of "charset=". For `text/html; Charset="GBK"; x=1` this leaves
            // `"gbk"; x=1`, the cut at the semicolon gives `"gbk"`, and removing the quotes gives
            // `gbk`.
            charset = lower.substr(p + 8);
            auto end = charset.find(';');
            if (end != std::string::npos) charset.resize(end);
            charset = std::string(vk::text::trim(charset));
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                charset = charset.substr(1, charset.size() - 2);
        }
    }
    // UTF-8 and ASCII bodies skip iconv, as do those that name no charset; utf8_lossy handles them
    // directly.
    if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii")
        return vk::text::utf8_lossy(body);
    iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
    // An unknown charset name is not an error for the caller; the body is read as UTF-8 instead.
    if (cd == reinterpret_cast<iconv_t>(-1)) return vk::text::utf8_lossy(body);
    std::string out(body.size() * 4 + 16, '\0');
    // iconv takes a non-const pointer but does not write through it; it only moves `in` forward.
    char* in = const_cast<char*>(body.data());
    std::size_t in_left = body.size();
    char* op = out.data();
    std::size_t out_left = out.size();
    std::size_t rc = ::iconv(cd, &in, &in_left, &op, &out_left);
    ::iconv_close(cd);
    // Invalid or cut-off input, or too little room in `out`, drops the partial conversion and
    // decodes the raw body again as UTF-8.
    if (rc == static_cast<std::size_t>(-1)) return vk::text::utf8_lossy(body);
    // `out_left` is the unused tail. Ten GBK bytes holding five Chinese characters get 56 bytes of
    // room and use 15, so 41 are left and the string shrinks to 15.
    out.resize(out.size() - out_left);
    return out;
}

}  // namespace

vk::result<DownloadResult> download_to_file(desktop::AppHandle& app, const std::string& url, const std::string& dest,
                                            const std::optional<std::string>& sha256, std::uint32_t step) {
    auto log = logger();
    // Logs and page events get this masked form; the request itself uses `url`.
    const std::string shown = vk::mask_addresses(url);
    log->info("[download] 开始下载: url={}, dest={}, sha256={}, step={}", shown, dest,
              sha256 ? "Some(" + debug_quoted(*sha256) + ")" : std::string("None"), step);
    // Registered before the first event and the request, and kept until return, so a cancel at any
    // point of the download reaches it.
    TransferCancel cancel;
    emit_i18n_log(app, "network.download_starting", json{{"url", shown}});

    TransferSpec spec;
    spec.url = url;
    spec.shown_url = shown;
    spec.dest = dest;
    spec.headers = download_request(url).headers;
    spec.user_agent = user_agent();
    spec.cancel = cancel.hook();
    spec.on_progress = progress_of(app, step);
    // Runs once the whole body is stored and hashed but before the temporary file is renamed. A
    // returned text refuses the body and becomes the error message below; nullopt lets it take its
    // place. Capturing locals by reference works because the transfer finishes before this
    // function returns.
    spec.accept = [&](const TransferDone& d) -> std::optional<std::string> {
        if (!sha256) return std::nullopt;
        // The computed digest is lowercase hex, so the expected one is lowered to accept either
        // case.
        if (d.sha256 == vk::text::to_lower_ascii(*sha256)) {
            log->info("[download] SHA256 校验通过: dest={}", dest);
            emit_i18n_log(app, "network.sha256_pass");
            return std::nullopt;
        }
        log->error("[download] SHA256 校验失败: dest={}, expected={}, actual={}", dest, *sha256, d.sha256);
        emit_i18n_log(app, "network.sha256_fail", json{{"expected", *sha256}, {"actual", d.sha256}});
        return hash_mismatch_text(*sha256, d.sha256);
    };
    auto r = transfer_to_file(spec);
    if (!r) return vk::fail(r.error().message);
    const bool verified = true;

    // Counted from the accepted head until the body is stored and hashed, so connecting is left
    // out. 5242880 bytes in 2 s are shown as 5.0 MB and 2.50 MB/s.
    const double t = r->seconds;
    double size_mb = static_cast<double>(r->bytes) / 1024.0 / 1024.0;
    double avg = t > 0 ? size_mb / t : 0;
    emit_i18n_log(app, "network.download_saved",
                  json{{"path", dest}, {"size_mb", fixed1(size_mb)}, {"avg_speed", fixed2(avg)}});
    emit_i18n_log(app, "network.download_time",
                  json{{"file", last_component(dest)},
                       {"secs", fixed1(t)},
                       {"size_mb", fixed1(size_mb)},
                       {"avg_speed", fixed2(avg)}});
    log->info("[download] 下载完成: dest={}, size={}MB, elapsed={}s, speed={}MB/s, verified={}", dest, fixed1(size_mb),
              fixed1(t), fixed2(avg), verified);
    return DownloadResult{true, dest, verified};
}

vk::result<HashCheckResult> verify_local_file_hash(const std::string& file_path, const std::string& expected) {
    struct stat st {};
    // Any failure of stat counts as a missing file and is a normal result, not an error. A file
    // that exists but cannot be opened or read is an error.
    if (::stat(file_path.c_str(), &st) != 0) return HashCheckResult{false, false, std::nullopt};
    vk::unique_fd fd(::open(file_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return vk::fail("Failed to open file: " + vk::fs::errno_text(errno));
    // Large reads keep the system-call cost well below the hashing cost.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    vk::crypto::Sha256 digest;
    std::string buf(std::size_t{4} << 20, '\0');
    for (;;) {
        ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n < 0) {
            // A signal interrupted the read before any data came; nothing was lost, so it is tried
            // again.
            if (errno == EINTR) continue;
            return vk::fail("Failed to read file: " + vk::fs::errno_text(errno));
        }
        // End of file. An empty file gets here at once and yields the digest of no data.
        if (n == 0) break;
        digest.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    std::string local = digest.hex_digest();
    bool match = local == vk::text::to_lower_ascii(expected);
    return HashCheckResult{true, match, local};
}

vk::status download_no_save(desktop::AppHandle& app, const std::string& url, std::uint32_t step,
                            std::optional<std::uint64_t> max_duration_secs) {
    TransferSpec spec;
    spec.url = url;
    spec.shown_url = vk::mask_addresses(url);
    spec.headers = download_request(url).headers;
    spec.user_agent = user_agent();
    spec.on_progress = progress_of(app, step);
    // The duration counts in whole seconds from the first bytes; the chunk that crosses it is counted.
    std::optional<Clock::time_point> started;
    // Without a limit `enough` stays unset and the whole body must arrive.
    if (max_duration_secs) {
        spec.enough = [&](std::uint64_t) {
            const auto now = Clock::now();
            if (!started) started = now;
            auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - *started).count();
            // With a limit of 10, a chunk at 9.9 s counts as 9 and goes on, and one at 10.4 s
            // stops the transfer. A limit of 0 stops at the first chunk. The test runs only when
            // data arrives, so a silent connection is ended by the idle limit instead.
            return static_cast<std::uint64_t>(whole) >= *max_duration_secs;
        };
    }
    auto r = transfer_discarding(spec);
    if (!r) return vk::fail(r.error().message);
    std::string size_mb = fixed2(static_cast<double>(r->bytes) / 1024.0 / 1024.0);
    emit_i18n_log(app, "network.download_complete_mem", json{{"size_mb", size_mb}});
    return {};
}

vk::result<std::string> fetch_cdn_manifest(const std::string& url) {
    auto log = logger();
    const std::string shown = vk::mask_addresses(url);
    log->info("[download] fetch_cdn_manifest: url={}", shown);
    TransferSpec spec;
    spec.url = url;
    spec.shown_url = shown;
    spec.user_agent = user_agent();
    spec.total_timeout = std::chrono::seconds(15);
    auto r = transfer_to_memory(spec);
    if (!r) {
        const auto& e = r.error();
        // `cause` is the bare reason. The error's `message` may already carry a prefix such as
        // "Connection failed: ", which would double up with the ones added here.
        switch (e.kind) {
            case TransferFailure::connect:
                log->error("[download] fetch_cdn_manifest 请求失败: url={}, error={}", shown, e.cause);
                return vk::fail("Request failed: " + e.cause);
            case TransferFailure::status:
                log->error("[download] fetch_cdn_manifest HTTP 错误: url={}, status={}", shown, e.cause);
                return vk::fail("HTTP " + e.cause);
            // Covers a body that broke off, fell silent or grew past the in-memory limit, as well
            // as the remaining kinds.
            default:
                log->error("[download] fetch_cdn_manifest 读取响应失败: url={}, error={}", shown, e.cause);
                return vk::fail("Failed to read response: " + e.cause);
        }
    }
    std::string text = decode_body(r->response.body, r->response.header("Content-Type"));
    log->info("[download] fetch_cdn_manifest 成功: url={}, body_len={}", shown, text.size());
    return text;
}

}  // namespace commands::network
