// Forced removal of folder trees and the uninstall's size count. The permission cases need
// a process that permissions apply to: as root they run in a child that becomes uid 65534.
#include "core/force_remove.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "commands/cleanup/cleanup.h"
#include "env_var.h"
#include "test_home.h"

namespace fs = std::filesystem;
using vk::fs::force_remove_dir;

namespace {

constexpr uid_t kNobody = 65534;

void file(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

void chown_tree(const fs::path& p) {
    ::lchown(p.c_str(), kNobody, kNobody);
    if (fs::is_directory(fs::symlink_status(p)))
        for (auto& e : fs::recursive_directory_iterator(p)) ::lchown(e.path().c_str(), kNobody, kNobody);
}

// Runs `f` where file permissions hold: in a child as uid 65534 when we are root. The
// sandbox (and what `f` works on) must then belong to that user, except the trees in
// `roots_own`, which stay root's (so that user cannot empty them).
bool unprivileged(const fs::path& sandbox, const std::function<bool()>& f,
                  const std::vector<fs::path>& roots_own = {}) {
    if (::geteuid() != 0) return f();
    chown_tree(sandbox);
    for (const auto& p : roots_own) {
        ::lchown(p.c_str(), 0, 0);
        for (auto& e : fs::recursive_directory_iterator(p)) ::lchown(e.path().c_str(), 0, 0);
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
        ::_exit(f() ? 0 : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) != 3) << "could not drop privileges";
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

class ForceRemove : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = home.root() / "sandbox";
        outside = home.root() / "outside";
        fs::create_directories(sandbox);
        file(outside / "keep.txt", "keep");
    }
    void TearDown() override {
        // Give the test home back to ourselves for its removal.
        for (auto& p : {sandbox, outside})
            if (fs::exists(p))
                for (auto& e : fs::recursive_directory_iterator(p)) ::chmod(e.path().c_str(), 0755);
        ::chmod(sandbox.c_str(), 0755);
        ::chmod(outside.c_str(), 0755);
    }
    testing_support::TempHome home;
    fs::path sandbox, outside;
};

TEST_F(ForceRemove, MissingPathAndLinks) {
    EXPECT_TRUE(force_remove_dir(sandbox / "nothing"));

    fs::create_directory_symlink(outside, sandbox / "link");
    EXPECT_TRUE(force_remove_dir(sandbox / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox / "link")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    fs::create_symlink(sandbox / "gone", sandbox / "dangling");
    EXPECT_TRUE(force_remove_dir(sandbox / "dangling"));
    EXPECT_TRUE(fs::is_symlink(sandbox / "dangling"));  // nothing to remove behind it

    file(sandbox / "plain.txt");
    EXPECT_FALSE(force_remove_dir(sandbox / "plain.txt"));
    EXPECT_TRUE(fs::exists(sandbox / "plain.txt"));
    EXPECT_EQ(vk::fs::remove_tree(sandbox / "plain.txt").error(), "Not a directory (os error 20)");
}

// A read-only folder inside the tree needs the second pass; a link inside the tree to a
// read-only folder outside is removed as a link, and the folder outside keeps its mode.
TEST_F(ForceRemove, SecondPassMakesInnerEntriesWritableButNothingOutside) {
    const fs::path root = sandbox / "tree";
    file(root / "ro" / "a.txt");
    file(root / "ro" / "deep" / "b.txt");
    file(root / "file444.txt");
    ::chmod((root / "file444.txt").c_str(), 0444);
    ::chmod((root / "ro" / "deep").c_str(), 0555);
    ::chmod((root / "ro").c_str(), 0555);
    fs::create_directory_symlink(outside, root / "to-outside");
    ::chmod(outside.c_str(), 0555);
    // Owned by the same user, so a walk that followed the link could change and empty it.
    if (::geteuid() == 0) chown_tree(outside);

    // The plain delete alone stops at the read-only folder.
    EXPECT_FALSE(unprivileged(sandbox, [&] { return vk::fs::remove_tree(root).has_value(); }));
    EXPECT_TRUE(fs::exists(root / "ro" / "a.txt"));
    if (!fs::is_symlink(root / "to-outside")) fs::create_directory_symlink(outside, root / "to-outside");
    EXPECT_TRUE(unprivileged(sandbox, [&] { return force_remove_dir(root); }));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_EQ(mode_of(outside), 0555u);
}

TEST_F(ForceRemove, FirstPassDeletesReadOnlyFiles) {
    const fs::path root = sandbox / "tree";
    file(root / "f.txt");
    ::chmod((root / "f.txt").c_str(), 0444);
    EXPECT_TRUE(unprivileged(sandbox, [&] { return vk::fs::remove_tree(root).has_value(); }));
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(ForceRemove, ReadOnlyOutermostFolderKeepsItsModeAndEntries) {
    const fs::path root = sandbox / "tree";
    file(root / "f.txt");
    ::chmod(root.c_str(), 0555);
    EXPECT_FALSE(unprivileged(sandbox, [&] { return force_remove_dir(root); }));
    EXPECT_TRUE(fs::exists(root / "f.txt"));
    EXPECT_EQ(mode_of(root), 0555u);
}

// An entry that cannot go stops nothing: the walk removes every other entry, before and after
// it in the listing and in other folders, and names only the entry itself (not the folders that
// stay because they hold it).
TEST_F(ForceRemove, EntryThatCannotGoIsNamedAndTheRestIsRemoved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make an entry its owner's child cannot remove";
    const fs::path root = sandbox / "tree";
    for (const char* f : {"a/one.txt", "a/deep/two.txt", "m.txt", "z/three.txt", "locked/keep.txt", "locked/also.txt"})
        file(root / f);
    fs::create_directory_symlink(outside, root / "z" / "to-outside");
    const std::vector<std::string> want = {(root / "locked" / "also.txt").string(),
                                           (root / "locked" / "keep.txt").string()};
    for (auto remove : {vk::fs::remove_tree_reporting, vk::fs::force_remove_dir_reporting}) {
        for (const char* f : {"a/one.txt", "a/deep/two.txt", "m.txt", "z/three.txt"}) file(root / f);
        EXPECT_TRUE(unprivileged(sandbox,
                                 [&] {
                                     auto left = remove(root);
                                     std::vector<std::string> named;
                                     for (const auto& l : left) {
                                         if (l.error != "Permission denied (os error 13)") return false;
                                         named.push_back(l.path.string());
                                     }
                                     std::sort(named.begin(), named.end());
                                     return named == want;
                                 },
                                 {root / "locked"}));
        std::vector<std::string> stayed;
        for (auto& e : fs::recursive_directory_iterator(root)) stayed.push_back(fs::relative(e.path(), root).string());
        std::sort(stayed.begin(), stayed.end());
        EXPECT_EQ(stayed, (std::vector<std::string>{"locked", "locked/also.txt", "locked/keep.txt"}));
        EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    }
}

TEST(CleanupPaths, HomeDirFromHomeThenUserProfile) {
    struct Case {
        const char* home;  // null: not set
        const char* profile;
        std::optional<fs::path> expected;
    };
    for (const Case& c : {Case{"", "/profile", fs::path("")}, Case{nullptr, "/profile", fs::path("/profile")},
                          Case{nullptr, nullptr, std::nullopt}}) {
        const testing_support::EnvVar home("HOME", c.home), profile("USERPROFILE", c.profile);
        EXPECT_EQ(commands::cleanup::home_dir(), c.expected)
            << "HOME=" << (c.home ? c.home : "(unset)") << " USERPROFILE=" << (c.profile ? c.profile : "(unset)");
    }
}

TEST(CleanupPaths, DirSizeCountsLinksAsLinks) {
    testing_support::TempHome h;
    const fs::path root = h.root() / "size";
    EXPECT_EQ(commands::cleanup::dir_size(root), 0u);
    file(root / "a", std::string(1000, 'a'));
    file(root / "sub" / "b", std::string(24, 'b'));
    file(h.root() / "big", std::string(5000, 'c'));
    fs::create_symlink(h.root() / "big", root / "sub" / "link");
    EXPECT_EQ(commands::cleanup::dir_size(root), 1000u + 24u + (h.root() / "big").string().size());
}

}  // namespace
