// The overlapped writer and hasher: the file and the digest are exactly those of the
// bytes pushed, however the stream is cut into chunks.
#include "core/hashing_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "core/fsutil.h"
#include "http_peer.h"
#include "test_home.h"

namespace {

using testing_support::pattern_bytes;
using testing_support::sha256_hex;

TEST(HashingSink, FileAndDigestMatchWhateverTheChunking) {
    constexpr std::size_t kBuf = 4096;
    struct Case {
        const char* name;
        std::size_t total;
        std::size_t chunk;
    };
    const Case cases[] = {
        {"empty stream", 0, 1},
        {"one byte", 1, 1},
        {"exactly one buffer", kBuf, kBuf},
        {"one buffer and a byte", kBuf + 1, 7},
        {"chunks larger than the whole pool", 10 * kBuf + 3, 5 * kBuf},
        {"many small chunks through a full ring", 100 * kBuf + 11, 333},
    };
    testing_support::TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = home.root() / "out.bin";
        vk::unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_GE(fd.get(), 0);
        const std::string data = pattern_bytes(c.total);
        vk::io::HashingSink sink(fd.get(), {.buffer_bytes = kBuf, .buffers = 3});
        for (std::size_t off = 0; off < data.size(); off += c.chunk) {
            ASSERT_TRUE(sink.push(std::string_view(data).substr(off, c.chunk)).has_value());
        }
        auto digest = sink.finish();
        ASSERT_TRUE(digest.has_value()) << digest.error();
        EXPECT_EQ(*digest, sha256_hex(data));
        EXPECT_EQ(home.read(path), data);
    }
}

// The stream ends on a buffer boundary while the writer still holds every buffer: the
// slot after the last one is busy, not a partly filled one, and must not be written again.
TEST(HashingSink, AStreamEndingOnABufferBoundaryWithAFullRing) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    vk::unique_fd rd(p[0]), wr(p[1]);
    constexpr std::size_t kBuf = 256 * 1024;  // larger than the pipe holds: the writer blocks
    const std::string data = pattern_bytes(3 * kBuf);
    std::string got;
    std::optional<vk::result<std::string>> digest;
    {
        vk::io::HashingSink sink(wr.get(), {.buffer_bytes = kBuf, .buffers = 3});
        for (std::size_t off = 0; off < data.size(); off += kBuf)
            ASSERT_TRUE(sink.push(std::string_view(data).substr(off, kBuf)).has_value());
        std::thread finisher([&] {
            digest = sink.finish();
            wr.reset();
        });
        char buf[65536];
        for (ssize_t n; (n = ::read(rd.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        finisher.join();
    }
    ASSERT_TRUE(digest && digest->has_value());
    EXPECT_EQ(**digest, sha256_hex(data));
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

TEST(HashingSink, AWriteErrorReachesTheProducer) {
    vk::unique_fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));  // every write fails
    vk::io::HashingSink sink(fd.get(), {.buffer_bytes = 4096, .buffers = 2});
    const std::string block(4096, 'x');
    std::string error;
    for (int i = 0; i < 100 && error.empty(); ++i)
        if (auto s = sink.push(block); !s) error = s.error();
    if (error.empty()) {
        auto d = sink.finish();
        ASSERT_FALSE(d.has_value());
        error = d.error();
    }
    EXPECT_EQ(error, vk::fs::errno_text(EBADF));
}

TEST(HashingSink, ACancelWhileEveryBufferIsTakenEndsThePush) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    vk::unique_fd rd(p[0]), wr(p[1]);
    std::atomic<bool> stop{false};
    {
        vk::io::HashingSink sink(wr.get(),
                                 {.buffer_bytes = 1 << 20, .buffers = 2, .cancel = [&] { return stop.load(); }});
        // Nobody reads the pipe, so the writer blocks and the pool fills up.
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            stop = true;
        });
        const std::string block(1 << 20, 'x');
        vk::status last;
        for (int i = 0; i < 8 && last; ++i) last = sink.push(block);
        canceller.join();
        ASSERT_FALSE(last.has_value());
        EXPECT_EQ(last.error(), "cancelled");
        // Let the blocked writer finish its write so the sink can stop.
        std::thread drain([&] {
            char buf[65536];
            while (::read(rd.get(), buf, sizeof buf) > 0) {
            }
        });
        sink.abort();
        wr.reset();
        drain.join();
    }
}

}  // namespace
