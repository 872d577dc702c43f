// The npm installs of the tool through ipc-runner: what lands on disk, the diagnostics, cancel
// and failure with the real npm of the fixture Node.js against the local registry; the command
// line, registry and version rules, npm's exact output and the stage timing with the scripted npm.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

#include "fake_node.h"
#include "gateway_world.h"
#include "missing_part.h"
#include "real_npm.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using testing_support::call;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

// The scripted npm records the command line it was given and writes exactly the output a case
// needs, held step by step behind markers; the real npm can be made to do neither.
struct NpmWorld {
    TempHome h;
    stdfs::path tools = h.root() / "tools";
    stdfs::path node = testing_support::make_fake_node_dist(tools);
    stdfs::path install = h.root() / "inst";
    stdfs::path scenario = h.root() / "npm-scenario.json";

    explicit NpmWorld(const json& sc = json{{"steps", {{{"entry", true}}}}}) {
        set(sc);
        h.vars["FAKE_NPM_SCENARIO"] = scenario.string();
    }
    void set(const json& sc) const { std::ofstream(scenario) << sc.dump(); }
    json args(const std::string& version = "1.2.3", std::optional<std::string> registry = std::nullopt) const {
        json a{{"installDir", install.string()}, {"nodePath", node.string()}, {"version", version}};
        if (registry) a["registry"] = *registry;
        return a;
    }
    std::vector<json> calls() const {
        std::vector<json> out;
        std::ifstream in(scenario.string() + ".calls");
        for (std::string l; std::getline(in, l);) out.push_back(json::parse(l));
        return out;
    }
};

using testing_support::RealNpmWorld;

#define SKIP_WITHOUT_REAL_NODE() VK_NEED_FIXTURES(testing_support::real_node_present())

bool has_line(const testing_support::IpcRun& r, const std::string& l) {
    auto v = r.log_lines();
    return std::find(v.begin(), v.end(), l) != v.end();
}

TEST(InstallNpmIpc, CommandLineAnchorAndResult) {
    NpmWorld w;
    auto r = run_ipc(w.h, {call("install_vostrelk_via_npm", w.args(" 1.2.3 "))});
    const std::string entry = (w.install / "node_modules/vostrelk/vostrelk.mjs").string();
    EXPECT_EQ(r.answer("install_vostrelk_via_npm")["ok"],
              (json{{"success", true}, {"path", entry}, {"error", nullptr}}));
    auto calls = w.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto bin = w.node.parent_path();
    EXPECT_EQ(calls[0]["argv"], (json{"install",
                                      "vostrelk@1.2.3",
                                      "--prefix",
                                      w.install.string(),
                                      "--registry",
                                      "https://registry.npmjs.org",
                                      "--omit=dev",
                                      "--no-save",
                                      "--package-lock=false",
                                      "--legacy-peer-deps",
                                      "--no-audit",
                                      "--no-fund",
                                      "--global=false",
                                      "--location=project",
                                      "--install-links=false",
                                      "--install-strategy=hoisted",
                                      "--include=optional",
                                      "--ignore-scripts=false",
                                      "--bin-links=true",
                                      "--dry-run=false",
                                      "--package-lock-only=false",
                                      "--offline=false",
                                      "--workspaces=false",
                                      "--foreground-scripts=false",
                                      "--heading=npm",
                                      "--color=false",
                                      "--progress=false",
                                      "--update-notifier=false",
                                      "--loglevel=http",
                                      "--fetch-retries=2",
                                      "--fetch-retry-mintimeout=2000",
                                      "--fetch-retry-maxtimeout=10000",
                                      "--fetch-timeout=30000"}));
    EXPECT_EQ(calls[0]["cwd"], w.install.string());
    EXPECT_EQ(calls[0]["path"].get<std::string>().rfind(bin.string() + ":", 0), 0u);
    const std::string anchor = w.h.read(w.install / "package.json");
    EXPECT_EQ(anchor.size(), 108u);
    EXPECT_EQ(
        anchor,
        "{\n  \"name\": \"vostrelk-runtime\",\n  \"private\": true,\n  \"description\": \"Vostrelk standard npm layout "
        "anchor\"\n}\n");
    EXPECT_TRUE(has_line(r, "[免费源] 使用默认官方 npm registry: https://registry.npmjs.org"));
    EXPECT_TRUE(has_line(r, "Vostrelk CLI 安装完成: " + entry));
    EXPECT_TRUE(has_line(r, "[诊断:npm 标准布局安装后] node_modules 包数量: 1 顶层 + 0 scoped = 1 总计"));
}

TEST(InstallNpmIpc, VersionAndRegistryRules) {
    NpmWorld w;
    w.h.write(w.install / "package.json", "{\"mine\":1}");
    struct Case {
        std::string version;
        std::optional<std::string> registry;
        std::string expect;  // "err:..." or the effective registry
        std::string line;    // the registry line, when one is expected
    };
    const std::string def = "https://registry.npmjs.org";
    std::vector<Case> cases = {
        {"1.2.3-beta.1+build_7", "  HTTPS://Mirror.Example/npm/ ", "HTTPS://Mirror.Example/npm/",
         "[免费源] 使用 P2-2 择优 registry: HTTPS://Mirror.Example/npm/"},
        {"latest", "ftp://x", def, "[免费源] ⚠️ registry 非法（ftp://x），回退官方源: " + def},
        {"1.0.0", "", def, "[免费源] ⚠️ registry 非法（），回退官方源: " + def},
        {"1.0.0", "https://CDN.Rivoxen.com/npm", def,
         "[免费源] ⚠️ 拒绝自建 CDN registry（https://CDN.Rivoxen.com/npm），回退官方源: " + def},
        {"1.2.3 beta", std::nullopt, "err:非法的 Vostrelk 版本号: 1.2.3 beta", ""},
        {"^1.2.3", std::nullopt, "err:非法的 Vostrelk 版本号: ^1.2.3", ""},
        {"   ", std::nullopt,
         "err:缺少 Vostrelk 版本号（免费标准布局安装需从 manifest 显式 pin 版本，拒绝安装 latest）", ""},
    };
    for (const auto& c : cases) {
        auto r = run_ipc(w.h, {call("install_vostrelk_via_npm", w.args(c.version, c.registry))});
        auto a = r.answer("install_vostrelk_via_npm");
        if (c.expect.rfind("err:", 0) == 0) {
            EXPECT_EQ(a["err"], c.expect.substr(4)) << c.version;
            continue;
        }
        ASSERT_TRUE(a.contains("ok")) << a.dump();
        auto argv = w.calls().back()["argv"];
        EXPECT_EQ(argv[5], c.expect) << c.version;
        EXPECT_TRUE(has_line(r, c.line)) << c.line;
    }
    EXPECT_EQ(w.h.read(w.install / "package.json"), "{\"mine\":1}");
}

TEST(InstallNpmIpc, MissingNodePathFallsBackToAbsolutePathElements) {
    NpmWorld w;
    w.h.path_prefix = {w.node.parent_path().string()};
    auto a = w.args();
    a["nodePath"] = (w.h.root() / "nope/node").string();
    auto r = run_ipc(w.h, {call("install_vostrelk_via_npm", a)});
    EXPECT_TRUE(r.answer("install_vostrelk_via_npm").contains("ok")) << r.answer("install_vostrelk_via_npm").dump();
    auto logs = r.events("deploy:log");
    std::vector<std::string> keys;
    for (auto& e : logs)
        if (e.contains("i18n_key")) keys.push_back(e["i18n_key"]);
    // After the registry line: the missing path, then the Node.js found on PATH.
    const std::vector<std::string> want{"install.node_path_missing", "install.using_system_node"};
    EXPECT_NE(std::search(keys.begin(), keys.end(), want.begin(), want.end()), keys.end())
        << testing::PrintToString(keys);

    // A Node.js without its npm.
    stdfs::remove(w.tools / "node-v22.14.0-darwin-x64/lib/node_modules/npm/bin/npm-cli.js");
    auto r2 = run_ipc(w.h, {call("install_vostrelk_via_npm", w.args())});
    EXPECT_EQ(r2.answer("install_vostrelk_via_npm")["err"],
              "未找到 npm-cli.js（Node.js 安装不完整），无法执行 npm 安装");
}

// How many lines npm writes and which one comes last are the scripted npm's here; the real
// npm's own failures are in the registry-road table.
TEST(InstallNpmIpc, FailuresQuoteTheLastErrorLine) {
    NpmWorld w(json{{"exit", 1}});
    std::string thirty;
    for (int i = 1; i <= 28; ++i) thirty += "err " + std::to_string(i) + "\n";
    thirty += "  \n\n";
    const std::string fail_prefix = "Vostrelk npm 安装失败（registry=https://registry.npmjs.org）: ";

    auto r = run_ipc(w.h, {call("install_vostrelk_via_npm", w.args())});
    EXPECT_EQ(r.answer("install_vostrelk_via_npm")["err"], fail_prefix + "未知错误");
    EXPECT_TRUE(has_line(r, "npm install 失败 (exit=1):\n"));

    w.set(json{{"exit", 2}, {"steps", {{{"stderr", thirty}}}}});
    auto r2 = run_ipc(w.h, {call("install_vostrelk_via_npm", w.args())});
    EXPECT_EQ(r2.answer("install_vostrelk_via_npm")["err"], fail_prefix + "err 28");
    std::string tail = "npm install 失败 (exit=2):\n";
    for (int i = 11; i <= 28; ++i) tail += "err " + std::to_string(i) + "\n";
    tail += "  \n";
    EXPECT_TRUE(has_line(r2, tail));

    w.set(json::object());
    auto r3 = run_ipc(w.h, {call("install_vostrelk_via_npm", w.args())});
    EXPECT_EQ(r3.answer("install_vostrelk_via_npm")["err"],
              "npm 安装完成但未找到 Vostrelk 入口: " + (w.install / "node_modules/vostrelk/vostrelk.mjs").string() +
                  "（标准布局应为 node_modules/vostrelk/vostrelk.mjs）");
}

// The diagnostic counts what the real npm laid out: its hidden folders and files (".bin",
// ".package-lock.json") are no packages, each scoped package counts once.
TEST(InstallNpmIpc, DiagnosticCountsPackagesAndPluginDeps) {
    SKIP_WITHOUT_REAL_NODE();
    RealNpmWorld w;
    ASSERT_FALSE(w.node.empty());
    w.h.write(
        w.install / "dist/extensions/p1/package.json",
        R"({"dependencies":{"vk-dep-05":"1","gone":"1"},"optionalDependencies":{"@z/q":"1","@vkdeps/part-03":"1"}})");
    w.h.write(w.install / "dist/extensions/p2/package.json", "not json");
    auto r = run_ipc(w.h, {call("install_vostrelk_via_npm", w.args())}, 300);
    ASSERT_TRUE(r.answer("install_vostrelk_via_npm").contains("ok")) << r.answer("install_vostrelk_via_npm").dump();
    ASSERT_TRUE(stdfs::exists(w.install / "node_modules/.bin"));
    int scoped = 0;
    for (const auto& name : w.tree.dependencies) scoped += name[0] == '@' ? 1 : 0;
    const int all = static_cast<int>(w.tree.dependencies.size()) + 1;
    const std::string tag = "[诊断:npm 标准布局安装后] ";
    EXPECT_TRUE(has_line(r, tag + "node_modules 包数量: " + std::to_string(all - scoped) + " 顶层 + " +
                                std::to_string(scoped) + " scoped = " + std::to_string(all) + " 总计"))
        << testing::PrintToString(r.log_lines());
    EXPECT_TRUE(has_line(r, tag + "bundled plugin deps: 2/4 存在"));
    EXPECT_TRUE(has_line(r, tag + "缺失: @z/q, gone"));
}

// Stages in the order they changed, each once per run of equal stages.
std::vector<std::string> stage_runs(const testing_support::IpcRun& r) {
    std::vector<std::string> out;
    for (const auto& e : r.events("deploy:npm-progress")) {
        std::string s = e["stage"];
        if (out.empty() || out.back() != s) out.push_back(s);
    }
    return out;
}

// The real npm cannot be held between two of its steps; its whole run's stages are followed
// against the local registry by the registry-road tests. Here the scripted npm holds after
// each step until the test's marker exists, and the runner
// makes the marker only once the stage it waits for has been emitted: no race between
// npm's pace and the 400 ms polls. The one timed window left is the 2 s quiet period
// before "finalizing" against npm making "b" right after its marker (milliseconds).
json progress_seen(const json& payload) {
    return {{"wait_for_event", "deploy:npm-progress"}, {"payload", payload}, {"timeout_ms", 30000}};
}
json touch(const stdfs::path& p) { return {{"touch", p.string()}}; }

// npm's own request lines, as it writes them at its "http" log level.
std::string fetched(const std::string& path) {
    return "npm http fetch GET 200 http://127.0.0.1:9/" + path + " 3ms (cache miss)\n";
}

TEST(InstallNpmProgressIpc, StagesFollowWhatNpmFetched) {
    NpmWorld w;
    const auto m = [&](int i) { return w.h.root() / ("m" + std::to_string(i)); };
    // As the real npm does: every folder at once, near the start, long before the tarballs.
    w.set(json{{"steps",
                {{{"stderr", fetched("vostrelk") + fetched("a") + fetched("@s%2fx") +
                                 "npm http fetch GET http://127.0.0.1:9/b attempt 1 failed with ECONNRESET\n"},
                  {"mkdir", "a"},
                  {"wait_for", m(1).string()}},
                 {{"mkdir", "@s/x"}, {"mkdir", "vostrelk"}, {"wait_for", m(2).string()}},
                 {{"stderr", fetched("vostrelk/-/vostrelk-1.2.3.tgz")}, {"wait_for", m(3).string()}},
                 {{"stderr", "npm http cache @s/x@http://127.0.0.1:9/@s/x/-/x-1.0.0.tgz 0ms (cache hit)\n"},
                  {"wait_for", m(4).string()}},
                 {{"stderr", fetched("a/-/a-1.0.0.tgz")}, {"wait_for", m(5).string()}},
                 {{"entry", true}, {"stdout", std::string(200000, 'o')}}}}});
    auto r = run_ipc(
        w.h, {call("install_vostrelk_via_npm_progress", w.args()),
              progress_seen({{"stage", "resolving"}, {"installedCount", 0}}), touch(m(1)), touch(m(2)),
              progress_seen({{"stage", "installing"}, {"installedCount", 1}, {"currentPackage", "vostrelk"}}),
              touch(m(3)), progress_seen({{"stage", "installing"}, {"installedCount", 2}, {"currentPackage", "@s/x"}}),
              touch(m(4)), progress_seen({{"stage", "finalizing"}, {"installedCount", 3}}), touch(m(5))});
    ASSERT_TRUE(r.answer("install_vostrelk_via_npm_progress").contains("ok"))
        << r.answer("install_vostrelk_via_npm_progress").dump();
    for (const auto& l : r.lines)
        EXPECT_FALSE(l.contains("err") && !l.contains("cmd")) << l.dump();  // no wait timed out
    EXPECT_EQ(stage_runs(r), (std::vector<std::string>{"resolving", "installing", "finalizing", "done"}));
    auto ev = r.events("deploy:npm-progress");
    EXPECT_EQ(
        ev.front(),
        (json{
            {"stage", "resolving"}, {"installedCount", 0}, {"currentPackage", nullptr}, {"message", "正在解析依赖…"}}));
    EXPECT_EQ(ev.back(), (json{{"stage", "done"},
                               {"installedCount", 3},
                               {"currentPackage", nullptr},
                               {"message", "Vostrelk 依赖安装完成"}}));
    for (const auto& e : ev) {
        // The folders were all there from the start; the count never followed them.
        if (e["stage"] == "resolving") {
            EXPECT_EQ(e["installedCount"], 0);
        }
        if (e["stage"] == "finalizing") {
            EXPECT_EQ(e["message"], "正在收尾…");
        }
    }
    // npm's request lines explain no failure and stay out of the kept lines.
    EXPECT_TRUE(has_line(r, "[诊断:npm 标准布局安装后（可取消变体）] node_modules 包数量: 2 顶层 + 1 scoped = 3 总计"));
}

// npm names a tarball as its answer begins: the last one named may still be arriving, its files
// growing. Whichever way it arrives, every package counts as installed, and the stage moves on
// to finishing, only once the tree has stopped changing.
TEST(InstallNpmProgressIpc, TheCountReachesTheTotalOnlyOnceTheLastTarballIsIn) {
    struct Case {
        const char* name;
        std::string last_line;  // the last tarball, as npm names it
        int chunks;             // how many pieces of its body arrive after that line, one a poll
    };
    const std::vector<Case> cases{
        {"its body trickles in over several polls", fetched("b/-/b-1.0.0.tgz"), 3},
        {"its body is in as npm names it", fetched("b/-/b-1.0.0.tgz"), 0},
        {"it comes from npm's cache", "npm http cache b@http://127.0.0.1:9/b/-/b-1.0.0.tgz 0ms (cache hit)\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NpmWorld w;
        const auto m = [&](int i) { return w.h.root() / ("m" + std::to_string(i)); };
        json steps = json::array();
        steps.push_back({{"stderr", fetched("vostrelk") + fetched("a") + fetched("b") +
                                        fetched("vostrelk/-/vostrelk-1.2.3.tgz") + fetched("a/-/a-1.0.0.tgz")},
                         {"mkdir", "a"},
                         {"append", "a/index.js"},
                         {"wait_for", m(0).string()}});
        steps.push_back({{"stderr", c.last_line}, {"append", "b/index.js"}, {"wait_for", m(1).string()}});
        for (int i = 0; i < c.chunks; ++i) steps.push_back({{"append", "b/index.js"}, {"wait_for", m(2 + i).string()}});
        steps.push_back({{"entry", true}});
        w.set(json{{"steps", steps}});
        const json short_of_all{{"stage", "installing"}, {"installedCount", 2}, {"currentPackage", "b"}};
        std::vector<json> in{call("install_vostrelk_via_npm_progress", w.args()),
                             progress_seen({{"stage", "installing"}, {"installedCount", 2}, {"currentPackage", "a"}}),
                             touch(m(0)), progress_seen(short_of_all)};
        // Each piece lands after the page was last told, and the count stays short of all.
        for (int i = 0; i < c.chunks; ++i) {
            in.push_back(touch(m(1 + i)));
            in.push_back(progress_seen(short_of_all));
        }
        in.push_back(progress_seen({{"stage", "finalizing"}, {"installedCount", 3}}));
        in.push_back(touch(m(1 + c.chunks)));
        auto r = run_ipc(w.h, in);
        ASSERT_TRUE(r.answer("install_vostrelk_via_npm_progress").contains("ok"))
            << r.answer("install_vostrelk_via_npm_progress").dump();
        for (const auto& l : r.lines)
            EXPECT_FALSE(l.contains("err") && !l.contains("cmd")) << l.dump();  // no wait timed out
        EXPECT_EQ(stage_runs(r), (std::vector<std::string>{"resolving", "installing", "finalizing", "done"}));
        for (const auto& e : r.events("deploy:npm-progress")) {
            if (e["stage"] == "installing") {
                EXPECT_LT(e["installedCount"].get<int>(), 3) << e.dump();
            }
        }
    }
}

// A tree that settled and then moves again (npm waiting out a retry, say) keeps the count it
// showed: the page's figure never falls back during a run.
TEST(InstallNpmProgressIpc, ACountShownIsNeverTakenBack) {
    NpmWorld w;
    const auto m = [&](int i) { return w.h.root() / ("m" + std::to_string(i)); };
    json steps = json::array();
    steps.push_back({{"stderr", fetched("vostrelk") + fetched("a") + fetched("vostrelk/-/vostrelk-1.2.3.tgz") +
                                    fetched("a/-/a-1.0.0.tgz")},
                     {"mkdir", "a"},
                     {"append", "a/index.js"},
                     {"wait_for", m(0).string()}});
    steps.push_back({{"append", "a/index.js"}, {"wait_for", m(1).string()}});
    steps.push_back({{"entry", true}});
    w.set(json{{"steps", steps}});
    auto r = run_ipc(w.h, {call("install_vostrelk_via_npm_progress", w.args()),
                           progress_seen({{"stage", "finalizing"}, {"installedCount", 2}}), touch(m(0)),
                           progress_seen({{"stage", "installing"}, {"installedCount", 2}}), touch(m(1))});
    ASSERT_TRUE(r.answer("install_vostrelk_via_npm_progress").contains("ok"))
        << r.answer("install_vostrelk_via_npm_progress").dump();
    for (const auto& l : r.lines) EXPECT_FALSE(l.contains("err") && !l.contains("cmd")) << l.dump();
    int highest = 0;
    for (const auto& e : r.events("deploy:npm-progress")) {
        const int c = e["installedCount"].get<int>();
        if (e["stage"] == "installing" || e["stage"] == "finalizing") {
            EXPECT_GE(c, highest) << e.dump();
            highest = std::max(highest, c);
        }
    }
}

// npm's exit and an entry file are no install: the tool in the new tree must run and answer
// the version asked for. Each of these fails on both variants, and the progress variant puts
// the tree from before back.
TEST(InstallNpmIpc, ATreeWhoseToolDoesNotAnswerIsNoInstall) {
    struct Case {
        const char* name;
        std::string entry;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"the tool fails", "console.error('broken'); process.exit(4);\n", "新版本运行失败（退出码 4：broken）"},
        {"the tool answers another version", "console.log('9.9.9');\n", "新版本报告的版本号为「9.9.9」，应为 1.2.3"},
        {"the tool answers nothing", "// entry\n", "新版本报告的版本号为「」，应为 1.2.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NpmWorld w(json{{"steps", {{{"entry", c.entry}}}}});
        w.h.write(w.install / "node_modules/old/package.json", "{}");
        auto r = run_ipc(w.h, {call("install_vostrelk_via_npm_progress", w.args()),
                               {{"wait", true}},
                               call("install_vostrelk_via_npm", w.args())});
        const std::string error = "Vostrelk 1.2.3 安装后无法运行（" + c.cause + "）";
        EXPECT_EQ(r.answer("install_vostrelk_via_npm_progress")["err"], error);
        EXPECT_EQ(r.answer("install_vostrelk_via_npm")["err"], error);
        const auto last = r.events("deploy:npm-progress").back();
        EXPECT_EQ(last["stage"], "failed");
        EXPECT_EQ(last["message"], error);
        EXPECT_TRUE(has_line(r, "npm 安装未成功，已恢复原有依赖")) << testing::PrintToString(r.log_lines());
        EXPECT_FALSE(
            has_line(r, "Vostrelk CLI 安装完成: " + (w.install / "node_modules/vostrelk/vostrelk.mjs").string()));
    }
}

// npm had ended on its own (only its output was still being read) when the cancel came:
// the run is judged by how it ended, and the answer and the disk agree. Only the scripted npm
// can end while another process holds its output open, at a moment the test knows.
TEST(InstallNpmProgressIpc, ACancelAsNpmFinishesKeepsTheCompleteInstall) {
    for (const bool had_install : {false, true}) {
        SCOPED_TRACE(had_install ? "over a working install" : "a first install");
        NpmWorld w;
        const auto ended = w.h.root() / (std::string("ended-") + (had_install ? "1" : "0"));
        w.set(json{{"steps", {{{"entry", true}, {"mkdir", "dep"}}}}, {"exited_marker", ended.string()}});
        if (had_install) w.h.write(w.install / "node_modules/old/package.json", "{}");
        auto r = run_ipc(w.h, {call("install_vostrelk_via_npm_progress", w.args()),
                               {{"wait_for_file", ended.string()}},
                               call("cancel_npm_install")});
        const auto answer = r.answer("install_vostrelk_via_npm_progress");
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        EXPECT_EQ(answer["ok"]["success"], true);
        EXPECT_EQ(w.h.read(w.install / "node_modules/vostrelk/vostrelk.mjs").rfind("// entry\n", 0), 0u);
        EXPECT_TRUE(stdfs::exists(w.install / "node_modules/dep"));
        EXPECT_FALSE(stdfs::exists(w.install / "node_modules/old"));
        EXPECT_FALSE(stdfs::exists(w.install / ".node_modules-before-upgrade"));
        EXPECT_EQ(r.events("deploy:npm-progress").back()["stage"], "done");
    }
}

TEST(InstallNpmProgressIpc, CancelOrFailureLeavesTheEarlierTreeWholeAndUnmixed) {
    SKIP_WITHOUT_REAL_NODE();
    struct Case {
        const char* name;
        bool had_install;
        bool cancel;
        const char* key;  // the last keyed line
    };
    for (const Case& c : {Case{"cancel, nothing before", false, true, "install.npm_install_cancelled"},
                          Case{"cancel over a working install", true, true, "install.npm_install_cancelled_restored"},
                          Case{"failure over a working install", true, false, "install.npm_install_failed_restored"}}) {
        SCOPED_TRACE(c.name);
        RealNpmWorld w;
        ASSERT_FALSE(w.node.empty());
        if (c.cancel)
            w.hold();
        else  // a dependency the registry does not have, found once the tool's packument is in
            w.registry.route("/" + w.tree.dependencies.at(1), testing_support::PeerReply{.status = 404, .body = "{}"});
        if (c.had_install) {
            w.h.write(w.install / "node_modules/vostrelk/vostrelk.mjs", "// working\n");
            w.h.write(w.install / "node_modules/old/package.json", "{}");
        }
        // Cancelled only once npm has fetched some of the tree: npm starts in an empty place,
        // the earlier tree waits beside it.
        std::vector<json> in{call("install_vostrelk_via_npm_progress", w.args())};
        if (c.cancel) {
            in.push_back({{"wait_for_event", "deploy:npm-progress"},
                          {"payload", {{"stage", "installing"}}},
                          {"timeout_ms", 120000}});
            in.push_back(call("cancel_npm_install"));
        }
        auto r = run_ipc(w.h, in, 300);
        auto ev = r.events("deploy:npm-progress");
        ASSERT_FALSE(ev.empty()) << r.answer("install_vostrelk_via_npm_progress").dump();
        if (c.cancel) {
            EXPECT_EQ(r.answer("install_vostrelk_via_npm_progress")["err"], "cancelled");
            EXPECT_TRUE(r.answer("cancel_npm_install")["ok"].is_null());
            // Nothing of the run is left, so nothing is counted.
            EXPECT_EQ(ev.back(), (json{{"stage", "cancelled"},
                                       {"installedCount", 0},
                                       {"currentPackage", nullptr},
                                       {"message", "已取消 npm 依赖安装"}}));
            EXPECT_TRUE(testing_support::npm_ends_for(w.install)) << "npm outlived its cancel";
            // The package named while npm worked is one of the tree's, scoped ones by their whole name.
            bool named = false;
            for (const auto& e : ev) {
                if (!e["currentPackage"].is_string()) continue;
                named = true;
                const std::string name = e["currentPackage"];
                EXPECT_TRUE(name == "vostrelk" || std::find(w.tree.dependencies.begin(), w.tree.dependencies.end(),
                                                            name) != w.tree.dependencies.end())
                    << e.dump();
            }
            EXPECT_TRUE(named);
        } else {
            EXPECT_EQ(ev.back()["stage"], "failed");
            const std::string err = r.answer("install_vostrelk_via_npm_progress")["err"];
            EXPECT_NE(err.find("npm error 404 Not Found - GET " + w.registry.url("/" + w.tree.dependencies.at(1))),
                      std::string::npos)
                << err;
        }
        EXPECT_EQ(stdfs::exists(w.install / "node_modules"), c.had_install);
        if (c.had_install) {
            EXPECT_EQ(w.h.read(w.install / "node_modules/vostrelk/vostrelk.mjs"), "// working\n");
            EXPECT_TRUE(stdfs::exists(w.install / "node_modules/old/package.json"));
        }
        EXPECT_EQ(w.dependencies_in_tree(), std::vector<std::string>{}) << "npm's half-work stays out of the tree";
        EXPECT_FALSE(stdfs::exists(w.install / ".node_modules-before-upgrade"));
        EXPECT_TRUE(stdfs::exists(w.install / "package.json"));
        std::string last_key;
        for (const auto& l : r.events("deploy:log"))
            if (l.contains("i18n_key")) last_key = l["i18n_key"];
        EXPECT_EQ(last_key, c.key);
    }
}

// The scripted npm, for output the real one never writes: more error lines than are kept,
// bytes that are no UTF-8, and an end by a signal at a step the test chose.
TEST(InstallNpmProgressIpc, FailuresKeepTheLastFortyLinesAndDecodeBadBytes) {
    std::string lines;
    for (int i = 1; i <= 45; ++i) lines += "e" + std::to_string(i) + "\n";
    NpmWorld w(
        json{{"exit", 3},
             {"steps", {{{"mkdir", "a"}, {"stderr", lines}}, {{"stderr_b64", "/3gK"}}, {{"stderr", "last\n"}}}}});
    auto r = run_ipc(w.h, {call("install_vostrelk_via_npm_progress", w.args())});
    EXPECT_EQ(r.answer("install_vostrelk_via_npm_progress")["err"],
              "Vostrelk npm 安装失败（registry=https://registry.npmjs.org）: last");
    std::string tail = "npm install 失败 (exit=3):\n";
    for (int i = 28; i <= 45; ++i) tail += "e" + std::to_string(i) + "\n";
    tail += "\xEF\xBF\xBDx\nlast";
    EXPECT_TRUE(has_line(r, tail));
    auto ev = r.events("deploy:npm-progress");
    EXPECT_EQ(ev.back()["stage"], "failed");
    EXPECT_EQ(ev.back()["message"], "npm 安装失败");
    EXPECT_TRUE(stdfs::exists(w.install / "node_modules/a"));

    // The kill comes only after the run has started; the package left from before waits
    // aside meanwhile (so npm counts nothing) and is back afterwards.
    const auto marker = w.h.root() / "killed-after";
    w.set(json{{"signal", "SIGKILL"}, {"steps", {{{"wait_for", marker.string()}}}}});
    auto r2 = run_ipc(w.h, {call("install_vostrelk_via_npm_progress", w.args()),
                            progress_seen({{"stage", "resolving"}, {"installedCount", 0}}), touch(marker)});
    EXPECT_TRUE(has_line(r2, "npm install 失败 (exit=-1):\n"));
    EXPECT_EQ(r2.events("deploy:npm-progress").back()["installedCount"], 0);
    EXPECT_TRUE(stdfs::exists(w.install / "node_modules/a"));

    w.set(json::object());
    auto r3 = run_ipc(w.h, {call("install_vostrelk_via_npm_progress", w.args()), call("reset_npm_install_cancel")});
    EXPECT_EQ(r3.events("deploy:npm-progress").back()["message"], "未找到 Vostrelk 入口");
    EXPECT_TRUE(r3.answer("reset_npm_install_cancel")["ok"].is_null());
}

// A password inside the registry address goes to npm but to no log line, event or error.
TEST(InstallNpmIpc, RegistryCredentialsStayOutOfTheLog) {
    NpmWorld w;
    auto r = run_ipc(w.h, {call("install_vostrelk_via_npm", w.args("1.2.3", "http://u:secret@127.0.0.1:9/?k=token9"))});
    auto calls = w.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0]["argv"].dump().find("http://u:secret@127.0.0.1:9/?k=token9"), std::string::npos);
    EXPECT_TRUE(has_line(r, "[免费源] 使用 P2-2 择优 registry: http://***@127.0.0.1:9/?k=***"));
    for (const auto& l : r.lines) {
        EXPECT_EQ(l.dump().find("secret"), std::string::npos) << l.dump();
        EXPECT_EQ(l.dump().find("token9"), std::string::npos) << l.dump();
    }
    EXPECT_EQ(r.stderr_text.find("secret"), std::string::npos);
    EXPECT_EQ(r.stderr_text.find("token9"), std::string::npos);
}

// The real npm names the registry in its request and error lines: a password in the registry's
// address still reaches the registry, and no line, event or error shows it, whether npm
// succeeds, finds nothing or is refused.
TEST(InstallNpmIpc, RegistryCredentialsStayOutOfWhatTheRealNpmSays) {
    SKIP_WITHOUT_REAL_NODE();
    struct Case {
        const char* name;
        int status;  // of the tool's packument; 200 serves the tree
    };
    for (const Case& c : {Case{"npm installs", 200}, Case{"npm finds nothing", 404}, Case{"npm is refused", 401}}) {
        SCOPED_TRACE(c.name);
        RealNpmWorld w;
        ASSERT_FALSE(w.node.empty());
        if (c.status != 200)
            w.registry.route("/vostrelk", testing_support::PeerReply{.status = c.status, .body = "{}"});
        auto a = w.args();
        a["registry"] = "http://u:secret9@127.0.0.1:" + std::to_string(w.registry.port()) + "/";
        for (const char* cmd : {"install_vostrelk_via_npm", "install_vostrelk_via_npm_progress"}) {
            SCOPED_TRACE(cmd);
            auto r = run_ipc(w.h, {call(cmd, a)}, 300);
            EXPECT_EQ(r.answer(cmd).contains("ok"), c.status == 200) << r.answer(cmd).dump();
            const auto asked = w.registry.requests("/vostrelk");
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked.back().header("Authorization"), "Basic dTpzZWNyZXQ5");  // u:secret9
            for (const auto& l : r.lines) EXPECT_EQ(l.dump().find("secret9"), std::string::npos) << l.dump();
            EXPECT_EQ(r.stderr_text.find("secret9"), std::string::npos) << r.stderr_text;
        }
    }
}

}  // namespace
