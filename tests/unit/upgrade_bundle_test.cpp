// The bundle swap in a temporary folder: a fake bundle stands in for the running one, the
// platform tools are the recording stand-ins and the exit goes to the recording handle.
#include <gtest/gtest.h>

#include <fstream>

#include "archive_builder.h"
#include "commands/upgrade/upgrade.h"
#include "lib/process.h"
#include "platform/system.h"
#include "recording_app.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
namespace up = commands::upgrade;
using testing_support::ArchiveBuilder;

namespace {

struct BundleWorld {
    testing_support::TempHome h;
    testing_support::RecordingApp app;
    stdfs::path bundle = h.root() / "Applications" / "Vostrelk.app";
    stdfs::path installer = h.root() / "new.tar.zst";
    up::BundleSeams saved = up::bundle_seams();
    platform::Tools saved_tools = platform::tools();
    BundleWorld() {
        h.apply_to_process();
        stdfs::create_directories(bundle / "Contents" / "MacOS");
        std::ofstream(bundle / "Contents" / "MacOS" / "app") << "old";
        up::bundle_seams().current_exe = [this] { return std::optional(bundle / "Contents" / "MacOS" / "app"); };
        platform::tools().lsregister = (h.root() / "no-lsregister").string();
    }
    ~BundleWorld() {
        up::bundle_seams() = saved;
        platform::tools() = saved_tools;
    }
    void installer_with(ArchiveBuilder b) const { b.write(installer); }
    std::vector<std::string> temp_entries() const {
        std::vector<std::string> out;
        for (const auto& e : stdfs::directory_iterator(h.root() / "tmp")) out.push_back(e.path().filename().string());
        return out;
    }
    static ArchiveBuilder good() {
        ArchiveBuilder b(ArchiveBuilder::Kind::tar_zst);
        b.dir("X.app").file("X.app/Contents/MacOS/app", "new", 0755).file("X.app/Contents/._Info.plist", "meta")
            .file("X.app/Contents/../../escape", "bad");
        return b;
    }
    std::string code(const std::string& path) {
        auto r = up::install_update(app, path);
        return r ? "ok" : r.error().code_text();
    }
};

TEST(BundleSwap, ReplacesTheBundleClearsQuarantineAndExits) {
    BundleWorld w;
    w.installer_with(BundleWorld::good());
    EXPECT_EQ(w.code(w.installer.string()), "ok");
    EXPECT_EQ(w.h.read(w.bundle / "Contents/MacOS/app"), "new");
    EXPECT_FALSE(stdfs::exists(w.bundle / "Contents/._Info.plist"));
    EXPECT_FALSE(stdfs::exists(w.h.root() / "escape"));
    EXPECT_FALSE(stdfs::exists(w.installer));
    EXPECT_EQ(w.app.exit_code(), 0);
    EXPECT_EQ(w.app.events("update-before-exit").size(), 1u);
    // Neither the old bundle nor the unpacking folder stays behind in the temporary folder.
    EXPECT_EQ(w.temp_entries(), std::vector<std::string>{});
    auto calls = w.h.tool_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "xattr -r -d com.apple.quarantine " + w.bundle.string()), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "touch " + w.bundle.string()), calls.end());
}

TEST(BundleSwap, FailuresLeaveTheOldBundle) {
    BundleWorld w;
    EXPECT_EQ(w.code((w.h.root() / "missing.tar.zst").string()), "INSTALLER_NOT_FOUND");
    EXPECT_TRUE(w.app.events("update-before-exit").empty());

    ArchiveBuilder flat(ArchiveBuilder::Kind::tar_zst);
    flat.file("Contents/MacOS/app", "new");  // no bundle folder: Contents is the stripped component
    w.installer_with(flat);
    EXPECT_EQ(w.code(w.installer.string()), "INSTALL_FAILED:EXTRACT_INCOMPLETE");
    ArchiveBuilder dotted(ArchiveBuilder::Kind::tar_zst);
    dotted.file("./X.app/Contents/MacOS/app", "new");
    w.installer_with(dotted);
    EXPECT_EQ(w.code(w.installer.string()), "INSTALL_FAILED:EXTRACT_INCOMPLETE");
    std::ofstream(w.installer) << "not zstd";
    EXPECT_EQ(w.code(w.installer.string()), "IO_ERROR");

    // Moving the new bundle in fails: the old one is put back.
    w.installer_with(BundleWorld::good());
    int n = 0;
    auto real = w.saved.rename;
    up::bundle_seams().rename = [&](const stdfs::path& a, const stdfs::path& b) {
        if (++n == 2) return std::make_error_code(std::errc::io_error);
        return real(a, b);
    };
    EXPECT_EQ(w.code(w.installer.string()), "IO_ERROR");
    EXPECT_EQ(w.h.read(w.bundle / "Contents/MacOS/app"), "old");
    EXPECT_TRUE(stdfs::exists(w.installer));
    EXPECT_FALSE(w.app.exit_code());

    // Permission denied: the administrator route, cancelled by the user.
    up::bundle_seams().rename = [](const stdfs::path&, const stdfs::path&) {
        return std::make_error_code(std::errc::permission_denied);
    };
    w.h.fake_tool("osascript", "", 1);
    std::ofstream(w.h.tools_dir() / "osascript.err") << "execution error: User canceled. (-128)";
    auto r = up::install_update(w.app, w.installer.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code_text(), "USER_CANCELLED");
    EXPECT_EQ(w.h.read(w.bundle / "Contents/MacOS/app"), "old");
    auto calls = w.h.tool_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back().find("with administrator privileges"), std::string::npos);

    up::bundle_seams().current_exe = [] { return std::optional(stdfs::path("/usr/bin/x")); };
    EXPECT_EQ(w.code(w.installer.string()), "OTHER");
}

TEST(BundleSwap, ShellQuoting) {
    EXPECT_EQ(up::shell_quote("a'b\"c"), "'a'\\''b\"c'");
    EXPECT_EQ(up::find_bundle_path("/A/My.app/Contents/MacOS/x"), stdfs::path("/A/My.app"));
    EXPECT_FALSE(up::find_bundle_path("/A/b/c"));
}

// Regression: the privileged chain deleted the old bundle before moving the new one in,
// so a failed move left the user with no application at all.
TEST(BundleSwap, PrivilegedChainPutsTheOldBundleBackWhenTheMoveFails) {
    testing_support::TempHome h;
    const auto app = h.root() / "Vostrelk App.app";
    const auto fresh = h.root() / "new it's.app";
    auto run_chain = [&] {
        vk::proc::Spec s;
        s.argv = {"/bin/sh", "-c", up::privileged_swap_command(app.string(), fresh.string())};
        s.env = h.env();
        return vk::proc::run(s);
    };
    h.write(app / "Contents/old", "old");

    // The new bundle is missing: the move fails and the old bundle is back in place.
    auto failed = run_chain();
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->success());
    EXPECT_EQ(h.read(app / "Contents/old"), "old");
    EXPECT_FALSE(stdfs::exists(app.string() + ".vk-previous"));

    h.write(fresh / "Contents/new", "new");
    ASSERT_TRUE(run_chain());
    EXPECT_EQ(h.read(app / "Contents/new"), "new");
    EXPECT_FALSE(stdfs::exists(app / "Contents/old"));
    EXPECT_FALSE(stdfs::exists(fresh));
    EXPECT_FALSE(stdfs::exists(app.string() + ".vk-previous"));
}

}  // namespace
