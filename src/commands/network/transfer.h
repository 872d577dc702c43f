// The one transfer loop behind every file download (the deploy's archives and the
// application's own update): a body streamed into a temporary file beside its destination,
// hashed on the way, bounded by an idle limit, stopped by its own cancel hook, and put in the
// destination's place only once complete and accepted. Whatever ends it early removes the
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
    std::string url;
    std::string dest;
    vk::http::Headers headers;
    std::string user_agent;
    // Polled for every chunk and, while nothing arrives, about every second.
    std::function<bool()> cancel;
    // About every 100 ms while bytes arrive, with the mean speed since the head; once nothing
    // has arrived for two seconds, again with speed 0 (and so on while the silence lasts).
    std::function<void(std::uint64_t received, std::uint64_t total, double speed_kbps)> on_progress;
    // Asked once the body is complete, before it takes the destination's place: an error
    // text refuses it and the body is removed.
    std::function<std::optional<std::string>(const TransferDone&)> accept;
    bool with_md5 = false;
    // Log lines name the address through this text (credentials masked by the caller).
    std::string shown_url;
};

enum class TransferFailure { status, connect, idle, interrupted, io, cancelled, refused };
struct TransferError {
    TransferFailure kind;
    std::string message;
};

vk::result<TransferDone, TransferError> transfer_to_file(const TransferSpec& spec);

// "{n} 秒内未收到任何数据，下载已中止" for the idle limit in force.
std::string idle_error_text(std::chrono::milliseconds limit);

}  // namespace commands::network
