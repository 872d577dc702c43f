#include "core/hashing_sink.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/fsutil.h"
#include "core/sha256.h"

namespace vk::io {

namespace {
// How often a producer waiting for a buffer looks at the cancel hook.
constexpr auto kCancelPoll = std::chrono::milliseconds(10);
}  // namespace

HashingSink::HashingSink(int fd) : HashingSink(fd, Options{}) {}

HashingSink::HashingSink(int fd, Options opts) : fd_(fd), opts_(std::move(opts)) {
    opts_.buffers = std::max<std::size_t>(opts_.buffers, 2);
    opts_.buffer_bytes = std::max<std::size_t>(opts_.buffer_bytes, 4096);
    slots_.resize(opts_.buffers);
    for (auto& s : slots_) s.data = std::make_unique<char[]>(opts_.buffer_bytes);
    writer_ = std::thread([this] { write_loop(); });
    try {
        hasher_ = std::thread([this] { hash_loop(); });
    } catch (...) {
        // No second thread to be had: the writer must be ended and joined before the error leaves,
        // or the running thread's destruction would end the process.
        abort();
        throw;
    }
}

HashingSink::~HashingSink() { abort(); }

void HashingSink::abort() {
    {
        std::lock_guard lk(mu_);
        aborted_ = true;
    }
    cv_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (hasher_.joinable()) hasher_.join();
}

std::uint64_t HashingSink::bytes_written() {
    std::lock_guard lk(mu_);
    return bytes_written_;
}

void HashingSink::publish_locked() {
    slots_[filled_ % slots_.size()].len = fill_;
    fill_ = 0;
    ++filled_;
    cv_.notify_all();
}

status HashingSink::push(std::string_view chunk) {
    std::unique_lock lk(mu_);
    while (!chunk.empty()) {
        // The slot being filled is free once both readers have passed it.
        while (!stopping_locked() && filled_ - std::min(written_, hashed_) >= slots_.size()) {
            if (opts_.cancel && opts_.cancel()) return fail("cancelled");
            cv_.wait_for(lk, kCancelPoll);
        }
        if (error_) return fail(*error_);
        if (aborted_ || done_) return fail("cancelled");
        Slot& s = slots_[filled_ % slots_.size()];
        const std::size_t n = std::min(chunk.size(), opts_.buffer_bytes - fill_);
        // Only this thread touches a slot that is not yet published, so the copy runs unlocked.
        lk.unlock();
        std::memcpy(s.data.get() + fill_, chunk.data(), n);
        lk.lock();
        fill_ += n;
        chunk.remove_prefix(n);
        if (fill_ == opts_.buffer_bytes) publish_locked();
    }
    return {};
}

result<std::string> HashingSink::finish() {
    {
        std::lock_guard lk(mu_);
        if (!stopping_locked() && !done_) {
            // Bytes in the slot being filled mean push() waited for that slot to be free.
            if (fill_ > 0) publish_locked();
            done_ = true;
        }
    }
    cv_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (hasher_.joinable()) hasher_.join();
    if (error_) return fail(*error_);
    if (aborted_) return fail("cancelled");
    return digest_;
}

void HashingSink::write_loop() {
    std::unique_lock lk(mu_);
    for (;;) {
        cv_.wait(lk, [&] { return stopping_locked() || written_ < filled_ || done_; });
        if (stopping_locked()) return;
        if (written_ == filled_) return;  // done and drained
        Slot& s = slots_[written_ % slots_.size()];
        lk.unlock();
        auto w = vk::fs::write_all(fd_, std::string_view(s.data.get(), s.len));
        lk.lock();
        if (!w) {
            error_ = w.error();
            cv_.notify_all();
            return;
        }
        ++written_;
        bytes_written_ += s.len;
        cv_.notify_all();
    }
}

void HashingSink::hash_loop() {
    vk::crypto::Sha256 digest;
    std::unique_lock lk(mu_);
    for (;;) {
        cv_.wait(lk, [&] { return stopping_locked() || hashed_ < filled_ || done_; });
        if (stopping_locked()) return;
        if (hashed_ == filled_) break;
        Slot& s = slots_[hashed_ % slots_.size()];
        lk.unlock();
        digest.update(std::string_view(s.data.get(), s.len));
        lk.lock();
        ++hashed_;
        cv_.notify_all();
    }
    digest_ = digest.hex_digest();
}

}  // namespace vk::io
