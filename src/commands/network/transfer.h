// The one transfer loop behind every body the application takes from a peer: the deploy's
// archives, the application's own update, the skill archives, and (in memory) the manifests,
// scripts and answers of the services. A body is bounded by time limits (connecting, idle,
// total) and by a size, stopped by its own cancel hook, and counts only when it is whole: a
// body shorter than its Content-Length is a cut, never a success. The file form streams into
// a temporary file beside its destination, hashed on the way, and puts it in the
// destination's place only once complete and accepted; whatever ends it early removes the
// temporary file and leaves an older file at the destination untouched. Thread-safe: every
// call holds its own state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/http.h"
#include "core/result.h"

namespace commands::network {

struct TransferDone {
    std::string sha256;  // lowercase hex of the whole body
    std::string md5;     // the same, when asked for
    std::uint64_t bytes = 0;
    std::uint64_t total = 0;  // Content-Length, 0 without one
    double seconds = 0;       // from the head to the last byte
};

struct TransferSpec {
    std::string method = "GET";
    std::string url;
    std::string dest;  // the file form's destination
    vk::http::Headers headers;
    std::optional<std::string> body;  // sent with the request
    vk::http::Redirects redirects{};
    bool only_own_headers = false;  // as vk::http::Request
    std::optional<std::string> user_agent;
    // Zero: no limit of its own (the total one still applies).
    std::chrono::milliseconds connect_timeout{0};
    std::chrono::milliseconds total_timeout{std::chrono::seconds(600)};
    // No byte for this long ends the transfer; unset: download_idle_limit().
    std::optional<std::chrono::milliseconds> idle_limit;
    // A body longer than this is refused, on its Content-Length already when it has one.
    // Zero: no bound for a file; the memory form then keeps kBodyInMemoryLimit.
    std::uint64_t max_bytes = 0;
    // The memory form only: every status is handed back with its body instead of failing
    // outside 200 to 299 as a file does.
    bool any_status = false;
    // Polled for every chunk and, while nothing arrives, about every second.
    std::function<bool()> cancel;
    // About every 100 ms while bytes arrive, with the mean speed since the head; once nothing
    // has arrived for two seconds, again with speed 0 (and so on while the silence lasts).
    std::function<void(std::uint64_t received, std::uint64_t total, double speed_kbps)> on_progress;
    // Asked once the body is complete, before it takes the destination's place: an error
    // text refuses it and the body is removed.
    std::function<std::optional<std::string>(const TransferDone&)> accept;
    // Asked after each chunk, with the bytes so far: true ends the transfer there as a
    // success (a body cut short on purpose, as a timed sample is).
    std::function<bool(std::uint64_t received)> enough;
    bool with_md5 = false;
    // Log lines name the address through this text (credentials masked by the caller).
    std::string shown_url;
    // The log lines' tag: "[download] 连接失败: …".
    std::string log_tag = "download";
};

// connect: nothing of an answer arrived (the address, the connection, the time limit before a head);
// interrupted: the body broke off after its head, a cut or a time limit included.
enum class TransferFailure { status, connect, idle, interrupted, too_large, io, cancelled, refused };
struct TransferError {
    TransferFailure kind;
    std::string message;
    // The same without a prefix of ours: the client's or the system's own text, the status
    // line of a status ("404 Not Found").
    std::string cause;
    bool after_head = false;  // a head had been accepted...
    int status = 0;           // ...with this status
};

constexpr std::uint64_t kBodyInMemoryLimit = std::uint64_t{16} << 20;

vk::result<TransferDone, TransferError> transfer_to_file(const TransferSpec& spec);

// The same transfer kept in memory: the head and the whole body (Response::body).
struct Fetched {
    vk::http::Response response;
    TransferDone done;
};
vk::result<Fetched, TransferError> transfer_to_memory(const TransferSpec& spec);

// The same transfer with the body counted and dropped (no bound on its size).
vk::result<TransferDone, TransferError> transfer_discarding(const TransferSpec& spec);

// A spec that sends this request as it stands.
TransferSpec spec_for(const vk::http::Request& req);

// Client::send through this loop: the client's limits and user agent (its idle limit, when it
// has none, download_idle_limit()), the body bounded by kBodyInMemoryLimit, every status handed
// back with its body. The errors are the client's own kinds: a cut, a silence or an oversized
// body after the head is ErrorKind::body (or idle) with after_head set.
vk::result<vk::http::Response, vk::http::Error> send_bounded(const vk::http::Client& client,
                                                             const vk::http::Request& req);

// "超过大小上限 ({n} 字节)" for a bound in bytes.
std::string too_large_text(std::uint64_t limit);

// "{n} 秒内未收到任何数据，下载已中止" for the idle limit in force.
std::string idle_error_text(std::chrono::milliseconds limit);

}  // namespace commands::network
