// The npm install of the tool with the real npm of the fixture Node.js against the local
// registry serving the stand-in tool over a small tree of dependencies: what each registry
// behaviour leaves for the user, as the answer, the tree on disk and the line shown.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "deploy_peers.h"
#include "missing_part.h"
#include "real_npm.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using namespace testing_support;

namespace {

constexpr int kDeps = 28;

// Package folders directly in node_modules, scoped ones counted one by one.
int packages_in(const stdfs::path& nm) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(nm, ec)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.' || !e.is_directory()) continue;
        if (name[0] == '@') {
            for (const auto& s : stdfs::directory_iterator(e.path(), ec)) n += s.is_directory() ? 1 : 0;
        } else {
            ++n;
        }
    }
    return n;
}

// The progress of a whole install: the count came from what npm took, never fell back, and
// "finishing" came only once every package was in; the run ends on every package.
void expect_counted_whole_tree(const std::vector<json>& ev) {
    EXPECT_EQ(ev.back(), (json{{"stage", "done"},
                               {"installedCount", kDeps + 1},
                               {"currentPackage", nullptr},
                               {"message", "Vostrelk 依赖安装完成"}}));
    std::uint32_t highest = 0;
    for (const auto& e : ev) {
        const auto c = e["installedCount"].get<std::uint32_t>();
        if (e["stage"] == "finalizing") {
            EXPECT_EQ(c, kDeps + 1u) << e.dump();
        }
        EXPECT_LE(c, kDeps + 1u) << e.dump();
        EXPECT_GE(c, highest) << "a count never falls back during a run";
        highest = std::max(highest, c);
    }
}

struct Row {
    const char* name;
    // Changes the registry's answers before the run.
    std::function<void(HttpPeer&, const NpmTree&)> registry;
    // The answer: empty for success, else how the cause after the command's own wording
    // begins, and a part of it where npm's own line goes on with addresses.
    std::string cause;
    std::string cause_has = "";
    std::string version = "2026.2.1";
    // npm's fetch timeout for the row; 0 keeps every shipped limit.
    int fetch_timeout_ms = 20000;
    // The registry goes away once it has answered its first request.
    bool offline_after_first = false;
    // The watch's idle limit, lowered only for the rows about silence: on a busy machine npm
    // itself can be quiet for seconds, which must not end a row that is about something else.
    int idle_ms = 0;
    // npm's own retries of a failed request; none, so that a failing row ends at once.
    int retries = 0;
};

const std::string kAnswerHead = "Vostrelk npm 安装失败（registry=";

std::string cause_of(const std::string& err) {
    const std::string sep = "）: ";
    const auto at = err.find(sep);
    return at == std::string::npos ? err : err.substr(at + sep.size());
}

TEST(NpmRegistryRoads, EachBehaviourLeavesAWholeTreeAndOneLine) {
    VK_NEED_FIXTURES(DeployPeers::fixtures_present());
    TempHome h;
    // The real Node.js 22 with its npm, unpacked once for every row.
    const auto node = unpack_real_node(h.root() / "tools");
    ASSERT_TRUE(stdfs::exists(node));
    const std::string idle_cause = "npm registry 已停止响应（4 秒内没有任何输出、下载或新文件），已中止安装";
    const auto never_answers = [](HttpPeer& p, const NpmTree&) {
        p.route("/vostrelk", PeerReply{.body = "{}", .head_delay = std::chrono::minutes(30)});
    };

    const std::vector<Row> rows = {
        {"404 for the package",
         [](HttpPeer& p, const NpmTree&) { p.route("/vostrelk", PeerReply{.status = 404, .body = "{}"}); },
         "npm error 404 Not Found - GET "},
        {"a version the registry does not have", nullptr,
         "npm error notarget No matching version found for vostrelk@2026.9.9.", "", "2026.9.9"},
        {"login required",
         [](HttpPeer& p, const NpmTree&) {
             p.route("/vostrelk",
                     PeerReply{.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"npm\""}}, .body = "{}"});
         },
         "npm error Incorrect or missing password."},
        {"a tarball that does not match its integrity",
         [](HttpPeer& p, const NpmTree& t) {
             p.route(t.tarball.at("2026.2.1"), PeerReply{.body = t.tool_tgz.at("2026.1.15")});
         },
         "npm error sha512-", "integrity checksum failed"},
        {"offline after the first request", nullptr, "npm error ", "ECONNREFUSED", "2026.2.1", 20000, true},
        {"accepts and never answers", never_answers, idle_cause, "", "2026.2.1", 20000, false, 4000},
        {"accepts and never answers, with the shipped limits", never_answers,
         "npm registry 已停止响应（60 秒内没有任何输出、下载或新文件），已中止安装", "", "2026.2.1", 0},
        // The limit leaves room for npm's own start on a busy machine, which prints nothing for
        // seconds; the tarball (about 7 KB) still takes longer than the limit as a whole.
        {"a tarball that trickles in, slower than the idle limit as a whole",
         [](HttpPeer& p, const NpmTree& t) {
             p.route(t.tarball.at("2026.2.1"), PeerReply{.body = t.tool_tgz.at("2026.2.1"),
                                                         .chunk_bytes = 64,
                                                         .chunk_interval = std::chrono::milliseconds(150)});
         },
         "", "", "2026.2.1", 20000, false, 10000},
        {"the tool's tarball cut off half-way",
         [](HttpPeer& p, const NpmTree& t) {
             const auto& bytes = t.tool_tgz.at("2026.2.1");
             p.route(t.tarball.at("2026.2.1"), PeerReply{.body = bytes, .abort_after = bytes.size() / 2});
         },
         "npm error "},
        {"the tool's tarball that stops half-way",
         [](HttpPeer& p, const NpmTree& t) {
             const auto& bytes = t.tool_tgz.at("2026.2.1");
             p.route(t.tarball.at("2026.2.1"), PeerReply{.body = bytes, .stall_after = bytes.size() / 2});
         },
         idle_cause, "", "2026.2.1", 20000, false, 4000},
        {"the tool's tarball fails once, then npm's retry fetches it",
         [](HttpPeer& p, const NpmTree& t) {
             p.route(t.tarball.at("2026.2.1"),
                     std::vector<PeerReply>{PeerReply{.status = 503}, PeerReply{.body = t.tool_tgz.at("2026.2.1")}});
         },
         "", "", "2026.2.1", 20000, false, 0, 1},
        {"the whole tree", nullptr, ""},
    };

    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HttpPeer registry;
        const auto tree =
            serve_tool_tree(registry, h.root() / ("pack" + std::to_string(n)), {"2026.1.15", "2026.2.1"}, kDeps);
        if (row.registry) row.registry(registry, tree);
        const auto inst = h.root() / ("inst" + std::to_string(n));
        // npm's own cache is the user's and is left alone; each row has its own, so that
        // every row meets the registry rather than the cache.
        h.vars["npm_config_cache"] = (h.root() / ("cache" + std::to_string(n))).string();
        ++n;
        // Lowered limits, so that a failing row ends in seconds; one row keeps the shipped ones.
        const bool lowered = row.fetch_timeout_ms > 0;
        for (auto [var, value] : {std::pair{"VK_NPM_FETCH_RETRIES", std::to_string(row.retries)},
                                  std::pair{"VK_NPM_FETCH_TIMEOUT_MS", std::to_string(row.fetch_timeout_ms)},
                                  std::pair{"VK_NPM_IDLE_MS", std::to_string(row.idle_ms)}}) {
            if (lowered && !(var == std::string_view("VK_NPM_IDLE_MS") && row.idle_ms == 0))
                h.vars[var] = value;
            else
                h.vars.erase(var);
        }
        std::atomic<bool> done{false};
        std::thread cutter;
        if (row.offline_after_first)
            cutter = std::thread([&] {
                // The tool's packument is answered; every request after it meets a closed port.
                while (!done && registry.requests("/vostrelk").empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                registry.set_offline(true);
            });
        // A working install from before: whatever happens, it is there afterwards or the new one is.
        const bool fails = !row.cause.empty();
        h.write(inst / "node_modules/vostrelk/vostrelk.mjs", "// working\n");
        h.write(inst / "node_modules/old/package.json", "{}");

        auto r = run_ipc(h,
                         {call("install_vostrelk_via_npm_progress", {{"installDir", inst.string()},
                                                                     {"nodePath", node.string()},
                                                                     {"version", row.version},
                                                                     {"registry", registry.url("/")}})},
                         300);
        done = true;
        if (cutter.joinable()) cutter.join();
        const auto answer = r.answer("install_vostrelk_via_npm_progress");
        const auto ev = r.events("deploy:npm-progress");
        ASSERT_FALSE(ev.empty()) << answer.dump() << r.stderr_text;
        const auto nm = inst / "node_modules";
        if (!fails) {
            ASSERT_TRUE(answer.contains("ok")) << answer.dump() << r.stderr_text;
            EXPECT_EQ(answer["ok"]["path"], (nm / "vostrelk/vostrelk.mjs").string());
            EXPECT_EQ(packages_in(nm), kDeps + 1);
            EXPECT_FALSE(stdfs::exists(nm / "old"));
            EXPECT_TRUE(stdfs::exists(nm / "vk-dep-00/installed-by-script"));
            expect_counted_whole_tree(ev);
            continue;
        }
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        const std::string err = answer["err"];
        EXPECT_EQ(err.rfind(kAnswerHead, 0), 0u) << err;
        if (row.cause_has.empty() && row.cause.find("npm error") != 0)
            EXPECT_EQ(cause_of(err), row.cause) << err;
        else
            EXPECT_EQ(cause_of(err).rfind(row.cause, 0), 0u) << err;
        EXPECT_NE(cause_of(err).find(row.cause_has), std::string::npos) << err;
        // The tree from before is back whole; nothing of the run is counted.
        EXPECT_EQ(h.read(nm / "vostrelk/vostrelk.mjs"), "// working\n");
        EXPECT_TRUE(stdfs::exists(nm / "old/package.json"));
        EXPECT_EQ(packages_in(nm), 2);
        EXPECT_FALSE(stdfs::exists(inst / ".node_modules-before-upgrade"));
        EXPECT_EQ(
            ev.back(),
            (json{
                {"stage", "failed"}, {"installedCount", 0}, {"currentPackage", nullptr}, {"message", "npm 安装失败"}}));
        const auto lines = r.log_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "npm 安装未成功，已恢复原有依赖"), lines.end());
    }
}

// A second install finds the whole tree in npm's cache, so npm fetches no tarball at all and
// names each package as a cache hit: the count follows those lines just the same, never falls
// back, and ends on every package.
TEST(NpmRegistryRoads, AnInstallFromNpmsCacheCountsEveryPackage) {
    VK_NEED_FIXTURES(DeployPeers::fixtures_present());
    RealNpmWorld w;
    ASSERT_TRUE(stdfs::exists(w.node));
    const auto& registry = w.registry;
    const auto& tree = w.tree;
    for (const char* run : {"first", "second"}) {
        SCOPED_TRACE(run);
        const auto inst = w.h.root() / run;
        const auto asked_before = registry.requests(tree.tarball.at("2026.2.1")).size();
        auto args = w.args();
        args["installDir"] = inst.string();
        auto r = run_ipc(w.h, {call("install_vostrelk_via_npm_progress", args)}, 300);
        const auto answer = r.answer("install_vostrelk_via_npm_progress");
        ASSERT_TRUE(answer.contains("ok")) << answer.dump() << r.stderr_text;
        EXPECT_EQ(packages_in(inst / "node_modules"), kDeps + 1);
        EXPECT_TRUE(stdfs::exists(inst / "node_modules/vk-dep-00/installed-by-script"));
        if (std::string_view(run) == "second") {
            EXPECT_EQ(registry.requests(tree.tarball.at("2026.2.1")).size(), asked_before) << "npm took its cache";
        }
        const auto ev = r.events("deploy:npm-progress");
        ASSERT_FALSE(ev.empty());
        expect_counted_whole_tree(ev);
    }
}

// The user's own npm configuration cannot move the install or change how it lands; a
// registry of the user's (with its token) still reaches npm through it.
TEST(NpmRegistryRoads, TheUsersNpmSettingsCannotMoveTheInstall) {
    VK_NEED_FIXTURES(DeployPeers::fixtures_present());
    RealNpmWorld w;
    ASSERT_TRUE(stdfs::exists(w.node));
    auto& h = w.h;
    const auto& registry = w.registry;
    const std::string host = "//127.0.0.1:" + std::to_string(registry.port()) + "/";
    h.write(".npmrc",
            "global=true\nlocation=global\nprefix=" + (h.root() / "elsewhere").string() +
                "\ninstall-links=true\nomit=optional\nomit=peer\nignore-scripts=true\ninstall-strategy=linked\n"
                "dry-run=true\npackage-lock-only=true\nbin-links=false\nloglevel=silent\nheading=mine\ncolor=always\n"
                "offline=true\n" +
                host + ":_authToken=user-token\n");
    h.vars["npm_config_global"] = "true";
    h.vars["npm_config_dry_run"] = "true";
    const auto& inst = w.install;
    auto r = run_ipc(h, {call("install_vostrelk_via_npm_progress", w.args())}, 300);
    const auto answer = r.answer("install_vostrelk_via_npm_progress");
    ASSERT_TRUE(answer.contains("ok")) << answer.dump() << r.stderr_text;
    EXPECT_EQ(packages_in(inst / "node_modules"), kDeps + 1);
    for (const char* stray : {"bin", "lib", "node_modules/.store"}) EXPECT_FALSE(stdfs::exists(inst / stray)) << stray;
    EXPECT_FALSE(stdfs::exists(h.root() / "elsewhere"));
    EXPECT_TRUE(stdfs::exists(inst / "node_modules/vk-dep-00/installed-by-script"));
    const auto asked = registry.requests("/vostrelk");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().header("Authorization"), "Bearer user-token");
}

// A quit of the application while npm streams its lines into it ends the process at once: the
// install's worker is not waited for and nothing it still uses is freed under it (the sanitizer
// build checks the memory and reports a leak as a failed exit), npm ends with it, and the
// working install from before stays, in place or set aside for the next start's recovery.
TEST(NpmRegistryRoads, AQuitWhileTheInstallStreamsEndsAtOnce) {
    VK_NEED_FIXTURES(DeployPeers::fixtures_present());
    RealNpmWorld w;
    ASSERT_TRUE(stdfs::exists(w.node));
    auto& h = w.h;
    const auto& inst = w.install;
    // The tool's tarball comes in for minutes, so the install is still going when the quit comes.
    w.hold();
    h.write(inst / "node_modules/vostrelk/vostrelk.mjs", "// working\n");
    auto r = run_ipc(
        h,
        {call("install_vostrelk_via_npm_progress", w.args()),
         json{
             {"wait_for_event", "deploy:npm-progress"}, {"payload", {{"stage", "installing"}}}, {"timeout_ms", 120000}},
         json{{"quit", 0}}},
        300);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    for (const auto& l : r.lines) EXPECT_FALSE(l.contains("err") || l.contains("ok")) << l.dump();
    EXPECT_FALSE(r.events("deploy:npm-progress").empty());
    for (const char* report : {"Sanitizer", "runtime error:"})
        EXPECT_EQ(r.stderr_text.find(report), std::string::npos) << r.stderr_text;
    EXPECT_TRUE(npm_ends_for(inst)) << "npm outlived the application";
    const auto kept = stdfs::exists(inst / ".node_modules-before-upgrade") ? inst / ".node_modules-before-upgrade"
                                                                           : inst / "node_modules";
    EXPECT_EQ(h.read(kept / "vostrelk/vostrelk.mjs"), "// working\n");
}

}  // namespace
