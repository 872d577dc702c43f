// The descriptor wrapper, the write-all loop and the temporary file beside a target.
#include "core/fsutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "test_home.h"

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceAndFollowsItsOwnerOnMove) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    int raw = p[0];
    {
        vk::unique_fd c;
        {
            vk::unique_fd a(raw);
            {
                vk::unique_fd b(std::move(a));
                EXPECT_EQ(b.get(), raw);
                c = std::move(b);
            }
            // A handle moved from owns nothing: its end closes nothing.
            EXPECT_TRUE(is_open(raw));
        }
        EXPECT_TRUE(is_open(raw));
        EXPECT_EQ(c.get(), raw);
    }
    EXPECT_FALSE(is_open(raw));

    vk::unique_fd w(p[1]);
    int kept = w.release();
    EXPECT_FALSE(w.valid());
    EXPECT_TRUE(is_open(kept));
    ::close(kept);
}

// A file whose last write fails only at its close must hear of it; an empty handle has nothing to say.
TEST(UniqueFd, CloseHandsBackTheSystemsAnswer) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    vk::unique_fd r(p[0]), w(p[1]);
    EXPECT_EQ(r.close(), 0);
    EXPECT_FALSE(r.valid());
    EXPECT_EQ(r.close(), 0);
    ::close(w.get());  // closed behind its owner's back
    EXPECT_EQ(w.close(), EBADF);
    EXPECT_FALSE(w.valid());
}

TEST(WriteAll, DeliversMoreThanAPipeHoldsAndReportsAClosedReader) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    vk::unique_fd r(p[0]), w(p[1]);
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
    vk::unique_fd lone(q[1]);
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

// A writer killed before its rename leaves its temporary file: the next write of that file
// removes the ones whose writer has gone and leaves those of running writers.
TEST(WriteAtomic, RemovesTemporaryFilesOfWritersThatAreGone) {
    testing_support::TempHome home;
    const auto target = home.home() / "vostrelk.json";
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const auto dir = target.parent_path();
    auto plant = [&](const std::string& name, int age_s = 0) {
        std::ofstream(dir / name) << "{\"apiKey\": \"sk-1\"}";
        if (age_s) {
            auto t = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age_s);
            std::filesystem::last_write_time(dir / name, t);
        }
    };
    const std::string dead = ".vostrelk.json.tmp" + std::to_string(gone) + "-17";
    const std::string live = ".vostrelk.json.tmp" + std::to_string(::getppid()) + "-18";
    plant(dead);
    plant(live);
    plant(".vostrelk.json.tmp3141592653", 7200);  // the older form, long abandoned
    plant(".vostrelk.json.tmp2718281828");        // the older form, maybe still being written
    plant(".other.json.tmp" + std::to_string(gone) + "-1");
    ASSERT_TRUE(vk::fs::write_atomic(target, "{}", {.mode = 0644}));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> want = {".other.json.tmp" + std::to_string(gone) + "-1", live,
                                     ".vostrelk.json.tmp2718281828", "vostrelk.json"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);  // the target's mode arrives with the rename
}

TEST(TempBeside, NamedAfterItsWriterAndPrivate) {
    testing_support::TempHome home;
    auto t = vk::fs::create_temp_beside(home.home() / "app_settings.json");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->path.filename().string().rfind(".app_settings.json.tmp" + std::to_string(::getpid()) + "-", 0), 0u);
    struct stat st {};
    ::fstat(t->fd.get(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Writing through links: the link chain stays as it was, the file at its end gets the content
// and keeps its mode; a loop or a link into a missing folder is an error that changes nothing.
TEST(WriteAtomic, ThroughLinksWritesTheFileAtTheEndOfTheChain) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;  // link (relative to HOME) -> what it holds
        const char* written;  // the file that must hold the new content; null: the write fails
    };
    const std::vector<Case> cases = {
        {"plain_file", {}, "f"},
        {"absolute", {{"f", "@/real/f"}}, "real/f"},
        {"relative_chain", {{"f", "a/b"}, {"a/b", "../real/f"}}, "real/f"},
        {"dangling_into_existing_folder", {{"f", "real/new"}}, "real/new"},
        {"into_missing_folder", {{"f", "gone/f"}}, nullptr},
        {"loop", {{"f", "g"}, {"g", "f"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempHome h;
        const fs::path& home = h.home();
        fs::create_directories(home / "real");
        fs::create_directories(home / "a");
        if (c.links.empty()) h.write("f", "old");
        h.write("real/f", "old");
        ::chmod((home / "real/f").c_str(), 0640);
        for (const auto& [link, to] : c.links) {
            std::string t = to;
            if (t.rfind('@', 0) == 0) t = (home / t.substr(2)).string();
            fs::create_symlink(t, home / link);
        }
        auto r = vk::fs::write_atomic(home / "f", "new", {.mode = 0600, .through_links = true});
        for (const auto& [link, to] : c.links) EXPECT_TRUE(fs::is_symlink(home / link)) << link;
        if (!c.written) {
            EXPECT_FALSE(r.has_value());
            EXPECT_EQ(h.read("real/f"), "old");
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(h.read(c.written), "new");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home / c.written)));
        if (std::string(c.written) == "real/f") {
            struct stat st {};
            ::stat((home / "real/f").c_str(), &st);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        for (const auto& dir : {home, home / "real", home / "a"})
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// Without the option the link itself is replaced, as a private script or a cache wants.
TEST(WriteAtomic, WithoutThroughLinksReplacesTheLink) {
    namespace fs = std::filesystem;
    testing_support::TempHome h;
    h.write("real", "old");
    fs::create_symlink(h.home() / "real", h.home() / "f");
    ASSERT_TRUE(vk::fs::write_atomic(h.home() / "f", "new"));
    EXPECT_FALSE(fs::is_symlink(h.home() / "f"));
    EXPECT_EQ(h.read("real"), "old");
}

}  // namespace
