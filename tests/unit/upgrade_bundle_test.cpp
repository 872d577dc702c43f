// The bundle swap in a temporary folder: a fake bundle stands in for the running one, the
// platform tools are the recording stand-ins (the code-signing one reads the signature the
// test lays into a bundle's Contents/_CodeSignature) and the exit goes to the recording handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "archive_builder.h"
#include "commands/upgrade/upgrade.h"
#include "core/process.h"
#include "env_var.h"
#include "platform/system.h"
#include "recording_app.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
namespace up = commands::upgrade;
using testing_support::ArchiveBuilder;

namespace {

constexpr const char* kTeam = "R1V0XEN123";

// A signature as the fake code-signing tool reads it: a seal, and the team unless empty.
void sign(ArchiveBuilder& b, const std::string& root, const std::string& team) {
    b.file(root + "/Contents/_CodeSignature/CodeResources", "<plist/>");
    if (!team.empty()) b.file(root + "/Contents/_CodeSignature/team", team);
}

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
        h.write(bundle / "Contents/_CodeSignature/CodeResources", "<plist/>");
        h.write(bundle / "Contents/_CodeSignature/team", kTeam);
        up::bundle_seams().current_exe = [this] { return std::optional(bundle / "Contents" / "MacOS" / "app"); };
        platform::tools().lsregister = (h.root() / "no-lsregister").string();
    }
    ~BundleWorld() {
        up::bundle_seams() = saved;
        platform::tools() = saved_tools;
    }
    void installer_with(const ArchiveBuilder& b) const { b.write(installer); }
    static std::vector<std::string> names_in(const stdfs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> temp_entries() const { return names_in(h.root() / "tmp"); }
    // Beside the bundle: nothing but the bundle once a swap has ended, either way.
    std::vector<std::string> beside_bundle() const { return names_in(bundle.parent_path()); }
    static ArchiveBuilder good(const std::string& team = kTeam) {
        ArchiveBuilder b(ArchiveBuilder::Kind::tar_zst);
        b.dir("X.app")
            .file("X.app/Contents/MacOS/app", "new", 0755)
            .file("X.app/Contents/._Info.plist", "meta")
            .file("X.app/Contents/../../escape", "bad");
        sign(b, "X.app", team);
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
    // Neither the old bundle nor the unpacking folder stays behind.
    EXPECT_EQ(w.temp_entries(), std::vector<std::string>{});
    EXPECT_EQ(w.beside_bundle(), std::vector<std::string>{"Vostrelk.app"});
    auto calls = w.h.tool_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "codesign -dv " + w.bundle.string()), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "xattr -r -d com.apple.quarantine " + w.bundle.string()),
              calls.end());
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
    // Stopped by the unpacking bound: the answer names it.
    ArchiveBuilder big = BundleWorld::good();
    big.file("X.app/Contents/Resources/big", std::string(64 << 10, 'x'));
    w.installer_with(big);
    {
        const testing_support::EnvVar bound("VOSTRELK_UPDATE_UNPACK_MAX_BYTES", "4096");
        EXPECT_EQ(w.code(w.installer.string()), "INSTALL_FAILED:UNPACK_LIMIT");
    }
    EXPECT_EQ(w.beside_bundle(), std::vector<std::string>{"Vostrelk.app"});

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

// Only a bundle the platform would run as ours replaces the running one: its seal holds over
// every file and its team is the running bundle's.
TEST(BundleSwap, RefusesABundleWhoseSignatureOrTeamIsNotOurs) {
    struct Case {
        const char* what;
        std::function<ArchiveBuilder()> installer;
        std::function<void(BundleWorld&)> running;  // changes to the running bundle's signature
        std::string code;
    };
    const std::vector<Case> cases = {
        {"unsigned",
         [] {
             ArchiveBuilder b(ArchiveBuilder::Kind::tar_zst);
             b.dir("X.app").file("X.app/Contents/MacOS/app", "new", 0755);
             return b;
         },
         nullptr, "INSTALL_FAILED:SIGNATURE_INVALID"},
        {"tampered after signing",
         [] { return BundleWorld::good().file("X.app/Contents/_CodeSignature/tampered", ""); }, nullptr,
         "INSTALL_FAILED:SIGNATURE_INVALID"},
        {"signed without a team", [] { return BundleWorld::good(""); }, nullptr, "INSTALL_FAILED:SIGNATURE_INVALID"},
        {"another team", [] { return BundleWorld::good("OTHERTEAM9"); }, nullptr, "INSTALL_FAILED:TEAM_MISMATCH"},
        {"the running bundle has no team", [] { return BundleWorld::good(); },
         [](BundleWorld& w) { stdfs::remove(w.bundle / "Contents/_CodeSignature/team"); },
         "INSTALL_FAILED:TEAM_MISMATCH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BundleWorld w;
        if (c.running) c.running(w);
        w.installer_with(c.installer());
        EXPECT_EQ(w.code(w.installer.string()), c.code);
        EXPECT_EQ(w.h.read(w.bundle / "Contents/MacOS/app"), "old");
        EXPECT_EQ(w.beside_bundle(), std::vector<std::string>{"Vostrelk.app"});
        EXPECT_EQ(w.temp_entries(), std::vector<std::string>{});
        EXPECT_TRUE(stdfs::exists(w.installer));
        EXPECT_FALSE(w.app.exit_code());
        auto calls = w.h.tool_calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].rfind("codesign --verify --deep --strict " + w.bundle.string() + ".vk-new-", 0), 0u)
            << calls[0];
        for (const auto& call : calls) EXPECT_EQ(call.rfind("codesign ", 0), 0u) << call;  // nothing else ran
    }
}

// The bundle on a volume of its own: every move between the bundle's folder and anywhere
// else fails as rename(2) does across volumes. The work folders sit beside the bundle, so
// none does.
TEST(BundleSwap, WorksWhenTheBundleIsOnAnotherVolumeThanTheTemporaryFolder) {
    BundleWorld w;
    w.installer_with(BundleWorld::good());
    std::vector<std::pair<stdfs::path, stdfs::path>> moves;
    auto real = w.saved.rename;
    const std::string volume = w.bundle.parent_path().string() + "/";
    auto on_volume = [&](const stdfs::path& p) { return p.string().rfind(volume, 0) == 0; };
    up::bundle_seams().rename = [&](const stdfs::path& a, const stdfs::path& b) {
        moves.emplace_back(a, b);
        if (!on_volume(a) || !on_volume(b)) return std::make_error_code(std::errc::cross_device_link);
        return real(a, b);
    };
    EXPECT_EQ(w.code(w.installer.string()), "ok");
    EXPECT_EQ(w.h.read(w.bundle / "Contents/MacOS/app"), "new");
    EXPECT_EQ(w.app.exit_code(), 0);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].first, w.bundle);
    EXPECT_EQ(moves[1].second, w.bundle);
    EXPECT_EQ(w.beside_bundle(), std::vector<std::string>{"Vostrelk.app"});
}

// The administrator route once the user agreed: the chain runs (as the prompt would run it)
// while touch and xattr both fail. The new bundle is in place, so that is a success.
TEST(BundleSwap, AdministratorRouteSucceedsWhenOnlyTheTidyingFails) {
    BundleWorld w;
    w.installer_with(BundleWorld::good());
    up::bundle_seams().rename = [](const stdfs::path&, const stdfs::path&) {
        return std::make_error_code(std::errc::permission_denied);
    };
    w.h.write(w.h.tools_dir() / "osascript.run-shell", "");
    w.h.fake_tool("touch", "", 1);
    w.h.fake_tool("xattr", "", 1);
    EXPECT_EQ(w.code(w.installer.string()), "ok");
    EXPECT_EQ(w.h.read(w.bundle / "Contents/MacOS/app"), "new");
    EXPECT_FALSE(stdfs::exists(w.installer));
    EXPECT_EQ(w.app.exit_code(), 0);
    EXPECT_EQ(w.beside_bundle(), std::vector<std::string>{"Vostrelk.app"});
    auto calls = w.h.tool_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "xattr -r -d com.apple.quarantine " + w.bundle.string()),
              calls.end());
}

// An administrator prompt that answers done without the chain having run (the new bundle still
// waits in its folder) is no update: the old bundle stays, nothing relaunches or exits, and the
// installer is kept for another try.
TEST(BundleSwap, AdministratorRouteThatDidNotSwapIsNoUpdate) {
    BundleWorld w;
    w.installer_with(BundleWorld::good());
    up::bundle_seams().rename = [](const stdfs::path&, const stdfs::path&) {
        return std::make_error_code(std::errc::permission_denied);
    };
    w.h.fake_tool("osascript", "", 0);
    EXPECT_EQ(w.code(w.installer.string()), "INSTALL_FAILED:UNKNOWN");
    EXPECT_EQ(w.h.read(w.bundle / "Contents/MacOS/app"), "old");
    EXPECT_TRUE(stdfs::exists(w.installer));
    EXPECT_FALSE(w.app.exit_code());
    EXPECT_EQ(w.beside_bundle(), std::vector<std::string>{"Vostrelk.app"});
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

    // The tidying after the move fails (the stand-in touch and xattr answer 1): the swap
    // itself succeeded, and the chain says so.
    h.fake_tool("touch", "", 1);
    h.fake_tool("xattr", "", 1);
    h.write(fresh / "Contents/new", "new");
    auto swapped = run_chain();
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(swapped->success()) << swapped->err;
    EXPECT_EQ(h.read(app / "Contents/new"), "new");
    EXPECT_FALSE(stdfs::exists(app / "Contents/old"));
    EXPECT_FALSE(stdfs::exists(fresh));
    EXPECT_FALSE(stdfs::exists(app.string() + ".vk-previous"));
}

}  // namespace
