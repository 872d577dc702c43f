// The dependency snapshot through ipc-runner: a .tar.zst made in the test and served by
// the fake CDN; hash check before unpacking, path rules, checks after unpacking.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "network_ipc.h"

using namespace network_ipc;
namespace stdfs = std::filesystem;
using testing_support::ArchiveBuilder;

namespace {

// A home, a fake CDN and the paths of one installation. The usual order is good() to build an
// archive, serve() to publish it and get its hash, manifest() to name that hash, and run() to
// install. Members are initialised in the order written, and the paths build on h and on root, so
// that order has to stay.
struct SnapshotWorld {
    TempHome h;
    HttpPeer peer;
    stdfs::path root = h.home() / "inst";
    stdfs::path archive = h.root() / "snap.tar.zst";
    stdfs::path dir = root / "tools" / "vostrelk";

    // A snapshot of the tool at `version` whose entry answers `answers` (its version unless told).
    static ArchiveBuilder good(const std::string& version = "2026.2.1",
                               const std::optional<std::string>& answers = {}) {
        // The version goes into package.json and, unless `answers` is given, into what the entry
        // prints. Giving both separately makes a snapshot whose files claim one version while the
        // tool reports another. Passing the text through json puts it in quotes as a script
        // literal.
        ArchiveBuilder b(ArchiveBuilder::Kind::tar_zst);
        b.dir("node_modules")
            .file("node_modules/vostrelk/vostrelk.mjs",
                  "// entry\nconsole.log(" + json(answers.value_or(version)).dump() + ");\n")
            .file("node_modules/vostrelk/package.json", R"({"name":"vostrelk","version":")" + version + R"("})")
            .dir("node_modules/vostrelk/dist/extensions");
        return b;
    }
    // Publishes the bytes as read back from disk, so the hash is that of the file really served. A
    // given sha is returned unchanged, for tests that want a wrong one.
    std::string serve(const ArchiveBuilder& b, const std::string& sha = "") {
        b.write(archive);
        std::string data = h.read(archive);
        peer.route("/cdn/snap.tar.zst", PeerReply{.body = data});
        return sha.empty() ? testing_support::sha256_hex(data) : sha;
    }
    std::string manifest(const std::string& sha, const std::string& version = " 2026.2.1 ") const {
        // The defaults are awkward on purpose: two slashes after the base and blanks around the
        // version, both of which the installer must trim. The size of 10 is not the real archive
        // size; it only feeds the total shown in progress events.
        json m{{"cdn_base_url", peer.url("/cdn//")}};
        m["vostrelk_with_deps"] = {
            {"version", version},
            {"packages", {{"darwin-x64", {{"url", "snap.tar.zst"}, {"size", 10}, {"sha256", sha}}}}}};
        return m.dump();
    }
    testing_support::IpcRun run(const std::string& manifest_json) const {
        return run_ipc(h, {call("install_member_deps_snapshot",
                                {{"manifestJson", manifest_json}, {"installDir", root.string()}})});
    }
    // Joins neighbouring repeats only: downloading, downloading, extracting becomes downloading,
    // extracting. A stage that came back later would be listed again, so the result still shows
    // the order.
    std::vector<std::string> stages(const testing_support::IpcRun& r) const {
        std::vector<std::string> out;
        for (const auto& e : r.events("deploy:snapshot-progress"))
            if (out.empty() || out.back() != e["stage"]) out.push_back(e["stage"]);
        return out;
    }
};

std::vector<std::string> warnings(const testing_support::IpcRun& r) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start, which makes it a test for the prefix.
    for (const auto& e : r.events("deploy:log"))
        if (e["line"].get<std::string>().rfind("⚠️", 0) == 0) out.push_back(e["line"]);
    return out;
}

TEST(SnapshotIpc, InstallsAVerifiedSnapshotAndReplacesTheOldTree) {
    SnapshotWorld w;
    auto sha = w.serve(SnapshotWorld::good());
    // Stands for a package of the earlier install. It is not in the archive, so it would survive
    // if the new files were merely unpacked over the old tree.
    stdfs::create_directories(w.dir / "node_modules" / "stale");
    auto r = w.run(w.manifest(sha));
    const auto path = (w.dir / "node_modules" / "vostrelk").string();
    EXPECT_EQ(r.answer("install_member_deps_snapshot")["ok"],
              (json{{"success", true}, {"path", path}, {"error", nullptr}}));
    EXPECT_FALSE(stdfs::exists(w.dir / "node_modules" / "stale"));
    EXPECT_FALSE(stdfs::exists(w.dir / ".deps-snapshot-download.tar.zst"));
    EXPECT_EQ(w.stages(r), (std::vector<std::string>{"downloading", "cleaning", "extracting", "verifying", "done"}));
    auto reqs = w.peer.requests("/cdn/snap.tar.zst");
    ASSERT_EQ(reqs.size(), 1u);  // trailing slashes of the base removed before the joining one
    auto first = r.events("deploy:snapshot-progress").at(0);
    EXPECT_EQ(
        first.dump(),
        R"({"stage":"downloading","extractedBytes":0,"totalBytes":10,"percent":0.0,"message":"正在下载依赖..."})");
    // Unpacked without the archive's times.
    auto age =
        stdfs::file_time_type::clock::now() - stdfs::last_write_time(w.dir / "node_modules/vostrelk/vostrelk.mjs");
    EXPECT_LT(age, std::chrono::hours(1));
}

// The manifest names a hash of the right length that the served bytes don't have. The stages go
// straight from downloading to failed, so the cleaning step that deals with the old tree is not
// reached.
TEST(SnapshotIpc, HashMismatchIsNeverUnpacked) {
    SnapshotWorld w;
    w.serve(SnapshotWorld::good(), std::string(64, '0'));
    auto r = w.run(w.manifest(std::string(64, '0')));
    // The failure comes inside "ok" with success false, not as an "err". Callers have to look at
    // both, as ManifestErrors shows.
    auto a = r.answer("install_member_deps_snapshot")["ok"];
    EXPECT_EQ(a["success"], false);
    EXPECT_EQ(a["path"], "");
    EXPECT_FALSE(a["error"].is_null());
    EXPECT_FALSE(stdfs::exists(w.dir / "node_modules"));
    EXPECT_FALSE(stdfs::exists(w.dir / ".deps-snapshot-download.tar.zst"));
    EXPECT_EQ(w.stages(r), (std::vector<std::string>{"downloading", "failed"}));
}

TEST(SnapshotIpc, UnsafeEntriesSkippedWithFiveWarningsAndChecksDecide) {
    SnapshotWorld w;
    auto b = SnapshotWorld::good("1.2.3");
    for (const char* bad : {"./node_modules/a", "/node_modules/b", "node_modules/../x", "package.json", "other/x",
                            "node_modules/../../y"})
        b.file(bad, "bad");
    // Seen from node_modules, three steps up lead through the tool's folder and tools to the
    // installation root, so the link would point at a file outside the tree being unpacked.
    b.symlink("node_modules/out", "../../../outside");
    auto sha = w.serve(b);
    auto r = w.run(w.manifest(sha, "1.2.4"));
    auto a = r.answer("install_member_deps_snapshot")["ok"];
    EXPECT_EQ(a["success"], false);
    auto warn = warnings(r);
    // Exactly five skip lines are expected for the seven entries added above, so this is not one
    // line for each entry.
    EXPECT_EQ(
        std::count_if(warn.begin(), warn.end(), [](const std::string& l) { return l.rfind("⚠️ 跳过", 0) == 0; }),
        5);
    EXPECT_FALSE(stdfs::exists(w.root / "x"));
    // This entry has no node_modules in front and would otherwise land directly in the tool's
    // folder.
    EXPECT_FALSE(stdfs::exists(w.dir / "package.json"));
    bool mismatch = false;
    // The archive holds 1.2.3 while the manifest asks for 1.2.4. The log must name both, so the
    // reason for the failure can be read there.
    for (const auto& l : warn)
        mismatch |= l.find("快照 vostrelk 版本=1.2.3 与目标 pin 版本=1.2.4 不一致") != std::string::npos;
    EXPECT_TRUE(mismatch);
}

// Two levels of failure: a manifest that doesn't name the tool at all is an "err", while one that
// names it without a package for this platform is an ordinary result with success false.
TEST(SnapshotIpc, ManifestErrors) {
    SnapshotWorld w;
    auto r = run_ipc(w.h, {call("install_member_deps_snapshot",
                                {{"manifestJson", R"({"cdn_base_url":"x"})"}, {"installDir", "/x"}})});
    EXPECT_EQ(r.answer("install_member_deps_snapshot")["err"],
              "manifest 缺少 vostrelk / vostrelk_with_deps 版本，无法执行快照安装");
    json m{{"cdn_base_url", "x"}, {"vostrelk_with_deps", {{"version", "1.0.0"}, {"packages", json::object()}}}};
    auto r2 = w.run(m.dump());
    EXPECT_EQ(r2.answer("install_member_deps_snapshot")["ok"]["success"], false);  // no darwin-x64 package
}

// Whatever ends a snapshot after the old tree was moved aside, a bound reached while
// unpacking or a check after it, the installation is left as it was before.
TEST(SnapshotIpc, AFailedSnapshotLeavesThePreviousTree) {
    struct Case {
        const char* name;
        ArchiveBuilder archive;
        bool old_tree;
        std::string error_part;
    };
    auto bomb = SnapshotWorld::good();
    // 4 MiB of zeros, four times the bound of 1,048,576 bytes set below, but they compress to very
    // little. The bound therefore has to be applied to the unpacked bytes, not to the archive. The
    // rest of this snapshot is good, so nothing else can make it fail.
    bomb.file("node_modules/zeros", std::string(4 << 20, '\0'));
    // The tool alone, as a hand-packed snapshot would carry it: its bundled plugins are missing.
    ArchiveBuilder bare(ArchiveBuilder::Kind::tar_zst);
    bare.dir("node_modules")
        .file("node_modules/vostrelk/vostrelk.mjs", "// entry\n")
        .file("node_modules/vostrelk/package.json", R"({"name":"vostrelk","version":"2026.2.1"})");
    const std::vector<Case> cases = {
        {"bound", bomb, true, "解压后的内容超过上限 (1048576 字节)"},
        {"no bundled plugins", bare, true, "平价校验失败：缺少 bundled 插件目录 "},
        {"check", SnapshotWorld::good("9.9.9"), true, "与目标 pin 版本=2026.2.1 不一致"},
        {"check without an old tree", SnapshotWorld::good("9.9.9"), false, "与目标 pin 版本=2026.2.1 不一致"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotWorld w;
        // Set for each case, though only the first exceeds it; the others are small enough to
        // reach the checks after unpacking.
        w.h.vars["VOSTRELK_SNAPSHOT_UNPACK_MAX_BYTES"] = "1048576";
        auto sha = w.serve(c.archive);
        if (c.old_tree) w.h.write(w.dir / "node_modules/old/keep.js", "old");
        auto r = w.run(w.manifest(sha));
        auto a = r.answer("install_member_deps_snapshot")["ok"];
        EXPECT_EQ(a["success"], false);
        bool named = false;
        // The cause is searched for in the log lines, since the answer is only checked for success
        // here.
        for (const auto& l : r.log_lines()) named |= l.find(c.error_part) != std::string::npos;
        EXPECT_TRUE(named) << c.error_part;
        if (c.old_tree) {
            EXPECT_EQ(w.h.read(w.dir / "node_modules/old/keep.js"), "old");
            EXPECT_FALSE(stdfs::exists(w.dir / "node_modules/vostrelk"));
        } else {
            // With no earlier tree there is nothing to put back, so the rejected one must be
            // removed, not left looking like an install.
            EXPECT_FALSE(stdfs::exists(w.dir / "node_modules"));
        }
        // Names starting with .node_modules would be leftovers of a tree set aside or half
        // unpacked.
        for (const auto& e : stdfs::directory_iterator(w.dir))
            EXPECT_EQ(e.path().filename().string().rfind(".node_modules", 0), std::string::npos) << e.path();
    }
}

// Every file in its place and the right version written down, and still no install: the tool
// must run and answer that version. The answer and the stage name the cause.
TEST(SnapshotIpc, ASnapshotWhoseToolDoesNotAnswerIsNoInstall) {
    // Has the same files as a good snapshot, bundled plugin folder included, so the checks on
    // files pass and only running the entry shows the fault.
    ArchiveBuilder throws(ArchiveBuilder::Kind::tar_zst);
    throws.dir("node_modules")
        .file("node_modules/vostrelk/vostrelk.mjs", "throw new Error('cut');\n")
        .file("node_modules/vostrelk/package.json", R"({"name":"vostrelk","version":"2026.2.1"})")
        .dir("node_modules/vostrelk/dist/extensions");
    struct Case {
        const char* name;
        ArchiveBuilder archive;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"answers another version", SnapshotWorld::good("2026.2.1", "2026.1.15"),
         "新版本报告的版本号为「2026.1.15」，应为 2026.2.1"},
        {"does not run", throws, "新版本运行失败（退出码 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotWorld w;
        // Nested calls settle the order: serve() publishes the archive and returns its hash before
        // the manifest is built and the command runs.
        auto r = w.run(w.manifest(w.serve(c.archive)));
        auto a = r.answer("install_member_deps_snapshot")["ok"];
        EXPECT_EQ(a["success"], false) << a.dump();
        // Falls back to the whole answer when "error" is not a string, so a failure prints what
        // came back instead of throwing on the conversion.
        const std::string e = a["error"].is_string() ? a["error"].get<std::string>() : a.dump();
        // Only the beginning is compared, up to and including the cause; what follows, such as
        // output of the failed run, is left open.
        EXPECT_EQ(e.rfind("依赖快照已解压，但 Vostrelk 2026.2.1 无法运行（" + c.cause, 0), 0u) << e;
        auto last = r.events("deploy:snapshot-progress").back();
        EXPECT_EQ(last["stage"], "failed");
        EXPECT_EQ(last["message"], e);
    }
}

}  // namespace
