// A byte stream written to a file descriptor and hashed with SHA-256 beside the code
// that produces it: one thread writes, another hashes, while the producer goes on
// receiving. Memory is a fixed pool of buffers whatever the length of the stream.
//
//   vk::io::HashingSink sink(fd, {.cancel = [] { return stop.load(); }});
//   for (chunk : body) if (auto s = sink.push(chunk); !s) ...;   // write error or "cancelled"
//   auto hex = sink.finish();                                   // everything written and hashed
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"

namespace vk::io {

class HashingSink {
public:
    struct Options {
        std::size_t buffer_bytes = std::size_t{1} << 20;
        std::size_t buffers = 8;
        // Polled while the producer waits for a free buffer; true makes push() fail with "cancelled".
        std::function<bool()> cancel;
    };

    explicit HashingSink(int fd);
    HashingSink(int fd, Options opts);
    // Stops without finishing; the descriptor is never written once this returns.
    ~HashingSink();
    HashingSink(const HashingSink&) = delete;
    HashingSink& operator=(const HashingSink&) = delete;

    // Copies the chunk in, waiting while every buffer is still being written or hashed.
    // Error: the system's text of a failed write, or "cancelled".
    status push(std::string_view chunk);
    // Waits until everything pushed is written and hashed; the lowercase hex digest.
    result<std::string> finish();
    // Both threads stopped; the descriptor is never written once this returns.
    void abort();
    // Bytes the writer has put into the descriptor so far.
    std::uint64_t bytes_written();

private:
    struct Slot {
        std::unique_ptr<char[]> data;
        std::size_t len = 0;  // set when published
    };
    void publish_locked();
    void write_loop();
    void hash_loop();
    bool stopping_locked() const { return aborted_ || error_.has_value(); }

    int fd_;
    Options opts_;
    std::vector<Slot> slots_;
    std::mutex mu_;
    std::condition_variable cv_;
    // Counts of slots ever published, written and hashed; slot i lives at i % slots_.size().
    std::size_t filled_ = 0, written_ = 0, hashed_ = 0;
    // Bytes in the slot being filled (index filled_); touched by the producer only.
    std::size_t fill_ = 0;
    std::uint64_t bytes_written_ = 0;
    bool done_ = false, aborted_ = false;
    std::optional<std::string> error_;
    std::string digest_;
    std::thread writer_, hasher_;
};

}  // namespace vk::io
