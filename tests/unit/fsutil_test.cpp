// The descriptor wrapper, the write-all loop and the temporary file beside a target.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "lib/fsutil.h"
#include "test_home.h"

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceAndFollowsItsOwnerOnMove) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    int raw = p[0];
    {
        vk::fs::UniqueFd a(raw);
        vk::fs::UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), raw);
        vk::fs::UniqueFd c;
        c = std::move(b);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    vk::fs::UniqueFd w(p[1]);
    int kept = w.release();
    EXPECT_FALSE(w.valid());
    EXPECT_TRUE(is_open(kept));
    ::close(kept);
}

TEST(WriteAll, DeliversMoreThanAPipeHoldsAndReportsAClosedReader) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    vk::fs::UniqueFd r(p[0]), w(p[1]);
    const std::string data(1 << 20, 'z');
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(r.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    });
    auto ok = vk::fs::write_all(w.get(), data);
    w.reset();
    reader.join();
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(got, data);

    int q[2];
    ASSERT_EQ(::pipe(q), 0);
    ::close(q[0]);
    vk::fs::UniqueFd lone(q[1]);
    auto old = ::signal(SIGPIPE, SIG_IGN);
    auto broken = vk::fs::write_all(lone.get(), "x");
    ::signal(SIGPIPE, old);
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().find("os error"), std::string::npos);
}

TEST(TempBeside, LivesInTheTargetFolderAndNeverReusesAName) {
    testing_support::TempHome home;
    const auto target = home.home() / "file.bin";
    auto a = vk::fs::create_temp_beside(target);
    auto b = vk::fs::create_temp_beside(target);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(a->path.parent_path(), target.parent_path());
    EXPECT_NE(a->path, b->path);
    EXPECT_TRUE(a->fd.valid());
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
