// The folder swap with each of its renames failing in turn, once alone and once as the last
// thing a process does (every later rename fails too, as when the application is killed):
// after the next start's recovery the user's folder is whole, byte for byte, or the swap was
// committed and the new folder stands there whole. Nothing is left beside it either way.
#include "core/folder_swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "test_home.h"

namespace stdfs = std::filesystem;
using vk::fs::FolderSwap;

namespace {

void file(const stdfs::path& p, const std::string& text,
          stdfs::perms mode = stdfs::perms::owner_read | stdfs::perms::owner_write) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    stdfs::permissions(p, mode);
}

// Every entry below `root` with its kind, mode and content or link target.
std::map<std::string, std::string> contents(const stdfs::path& root) {
    std::map<std::string, std::string> out;
    if (!stdfs::exists(stdfs::symlink_status(root))) return out;
    for (const auto& e : stdfs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string v = std::to_string(st.st_mode);
        if (e.is_symlink())
            v += " -> " + stdfs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            v += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        out[stdfs::relative(e.path(), root).string()] = v;
    }
    return out;
}

std::vector<std::string> names_in(const stdfs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct World {
    testing_support::TempHome h;
    stdfs::path dir = h.root() / "tools";
    stdfs::path place = dir / "node_modules", fresh = dir / "incoming";
    std::map<std::string, std::string> old_tree, new_tree;
    World() {
        file(place / "vostrelk/vostrelk.mjs", "old entry\n", stdfs::perms::owner_all);
        file(place / "vostrelk/package.json", R"({"version":"1"})");
        file(place / "a/deep/er/data.bin", std::string("\0\x01\xff old", 7));
        stdfs::create_symlink("../vostrelk/vostrelk.mjs", place / "a/link");
        stdfs::create_directories(place / "empty");
        file(fresh / "vostrelk/vostrelk.mjs", "new entry\n");
        old_tree = contents(place);
        new_tree = contents(fresh);
    }
    FolderSwap::Options options(vk::fs::Rename rename) const {
        return {.place = place,
                .aside = dir / ".node_modules-before-upgrade",
                .discarded = dir / ".node_modules-discarded",
                .rename = std::move(rename)};
    }
};

// What the caller does: keep the old folder aside, bring the new one in, and either accept it
// or leave (the swap going out of scope). True when it was committed.
bool swap(World& w, vk::fs::Rename rename, bool accept) {
    FolderSwap s(w.options(std::move(rename)));
    if (s.set_aside()) return false;
    if (s.put_in(w.fresh)) return false;
    if (!accept) return false;
    (void)s.commit();
    return true;
}

TEST(FolderSwap, EveryFailedOrLastRenameLeavesTheOldFolderWholeOrTheNewOneCommitted) {
    const auto real = vk::fs::rename_seam();
    struct Flow {
        const char* what;
        bool accept;
    };
    for (const Flow flow : {Flow{"accepted", true}, Flow{"left without accepting", false}}) {
        // The renames of a clean run, so that each is failed in turn.
        int steps = 0;
        {
            World w;
            swap(
                w, [&](const stdfs::path& a, const stdfs::path& b) { return ++steps, real(a, b); }, flow.accept);
            ASSERT_EQ(contents(w.place), flow.accept ? w.new_tree : w.old_tree) << flow.what;
        }
        ASSERT_GE(steps, 3) << flow.what;
        for (int fail_at = 1; fail_at <= steps; ++fail_at) {
            for (const bool cut_off : {false, true}) {
                SCOPED_TRACE(std::string(flow.what) + ", rename " + std::to_string(fail_at) +
                             (cut_off ? " and every later one fail" : " fails"));
                World w;
                int n = 0;
                const bool committed = swap(
                    w,
                    [&](const stdfs::path& a, const stdfs::path& b) {
                        ++n;
                        if (n == fail_at || (cut_off && n > fail_at)) return std::make_error_code(std::errc::io_error);
                        return real(a, b);
                    },
                    flow.accept);
                // The next start.
                auto r = FolderSwap::recover(w.options(real));
                ASSERT_TRUE(r) << r.error();
                if (committed) {
                    EXPECT_EQ(contents(w.place), w.new_tree);
                } else {
                    EXPECT_EQ(contents(w.place), w.old_tree);
                }
                auto beside = names_in(w.dir);
                beside.erase(std::remove(beside.begin(), beside.end(), "incoming"), beside.end());
                EXPECT_EQ(beside, std::vector<std::string>{"node_modules"});
            }
        }
    }
}

// A swap of this process holds its aside: the start-up recovery running beside it does not
// take the kept folder back, and a second swap of the same place keeps nothing.
TEST(FolderSwap, AHeldAsideIsLeftToItsSwap) {
    World w;
    FolderSwap first(w.options({}));
    ASSERT_FALSE(first.set_aside());
    ASSERT_TRUE(first.held());
    file(w.place / "half-work", "npm");
    auto r = FolderSwap::recover(w.options({}));
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    FolderSwap second(w.options({}));
    EXPECT_FALSE(second.set_aside());
    EXPECT_FALSE(second.held());
    ASSERT_TRUE(first.roll_back());
    EXPECT_EQ(contents(w.place), w.old_tree);
}

}  // namespace
