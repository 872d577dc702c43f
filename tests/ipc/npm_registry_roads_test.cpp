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
#include "http_peer.h"
#include "npm_registry.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using namespace testing_support;

namespace {

const stdfs::path kArchive = stdfs::path(VK_FAKES_DIR) / ".cache" / "node-v22.14.0-darwin-x64.tar.gz";
constexpr int kDeps = 28;

// The real Node.js 22 with its npm, unpacked once in the home.
stdfs::path unpack_node(const TempHome& h) {
    const auto dir = h.root() / "tools";
    stdfs::create_directories(dir);
    const std::string cmd = "tar -xzf '" + kArchive.string() + "' -C '" + dir.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return dir / "node-v22.14.0-darwin-x64" / "bin" / "node";
}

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
};

const std::string kAnswerHead = "Vostrelk npm 安装失败（registry=";

std::string cause_of(const std::string& err) {
    const std::string sep = "不回退自建 CDN）: ";
    const auto at = err.find(sep);
    return at == std::string::npos ? err : err.substr(at + sep.size());
}

TEST(NpmRegistryRoads, EachBehaviourLeavesAWholeTreeAndOneLine) {
    if (!DeployPeers::fixtures_present()) GTEST_SKIP() << "run tests/fakes/prepare.sh first";
    TempHome h;
    const auto node = unpack_node(h);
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
        {"a tarball that trickles in, slower than the idle limit as a whole",
         [](HttpPeer& p, const NpmTree& t) {
             p.route(t.tarball.at("2026.2.1"), PeerReply{.body = t.tool_tgz.at("2026.2.1"),
                                                         .chunk_bytes = 64,
                                                         .chunk_interval = std::chrono::milliseconds(100)});
         },
         "", "", "2026.2.1", 20000, false, 4000},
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
        for (auto [var, value] : {std::pair{"VK_NPM_FETCH_RETRIES", std::string("0")},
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
            EXPECT_EQ(ev.back(), (ojson{{"stage", "done"},
                                        {"installedCount", kDeps + 1},
                                        {"currentPackage", nullptr},
                                        {"message", "Vostrelk 依赖安装完成"}}));
            // The count came from what npm fetched, and "finishing" came only once every
            // package had been fetched.
            std::uint32_t highest = 0;
            for (const auto& e : ev) {
                const auto c = e["installedCount"].get<std::uint32_t>();
                if (e["stage"] == "finalizing") {
                    EXPECT_EQ(c, kDeps + 1u) << e.dump();
                }
                if (e["stage"] == "installing") {
                    EXPECT_LE(c, kDeps + 1u) << e.dump();
                }
                EXPECT_GE(c, highest) << "a count never falls back during a run";
                highest = std::max(highest, c);
            }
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
            (ojson{
                {"stage", "failed"}, {"installedCount", 0}, {"currentPackage", nullptr}, {"message", "npm 安装失败"}}));
        const auto lines = r.log_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "npm 安装未成功，已恢复原有依赖"), lines.end());
    }
}

// The user's own npm configuration cannot move the install or change how it lands; a
// registry of the user's (with its token) still reaches npm through it.
TEST(NpmRegistryRoads, TheUsersNpmSettingsCannotMoveTheInstall) {
    if (!DeployPeers::fixtures_present()) GTEST_SKIP() << "run tests/fakes/prepare.sh first";
    TempHome h;
    const auto node = unpack_node(h);
    ASSERT_TRUE(stdfs::exists(node));
    HttpPeer registry;
    serve_tool_tree(registry, h.root() / "pack", {"2026.2.1"}, kDeps);
    const std::string host = "//127.0.0.1:" + std::to_string(registry.port()) + "/";
    h.write(".npmrc",
            "global=true\nlocation=global\nprefix=" + (h.root() / "elsewhere").string() +
                "\ninstall-links=true\nomit=optional\nomit=peer\nignore-scripts=true\ninstall-strategy=linked\n"
                "dry-run=true\npackage-lock-only=true\nbin-links=false\nloglevel=silent\nheading=mine\ncolor=always\n"
                "offline=true\n" +
                host + ":_authToken=user-token\n");
    h.vars["npm_config_global"] = "true";
    h.vars["npm_config_dry_run"] = "true";
    h.vars["npm_config_cache"] = (h.root() / "cache").string();
    const auto inst = h.root() / "inst";
    auto r = run_ipc(h,
                     {call("install_vostrelk_via_npm_progress", {{"installDir", inst.string()},
                                                                 {"nodePath", node.string()},
                                                                 {"version", "2026.2.1"},
                                                                 {"registry", registry.url("/")}})},
                     300);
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

// Whether a process of this user still runs with `text` in its command line.
bool process_with_argument(const std::string& text) {
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator("/proc", ec)) {
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(text) != std::string::npos) return true;
    }
    return false;
}

// A quit of the application while npm streams its lines into it ends the process at once: the
// install's worker is not waited for and nothing it still uses is freed under it (the sanitizer
// build checks the memory and reports a leak as a failed exit), npm ends with it, and the
// working install from before stays, in place or set aside for the next start's recovery.
TEST(NpmRegistryRoads, AQuitWhileTheInstallStreamsEndsAtOnce) {
    if (!DeployPeers::fixtures_present()) GTEST_SKIP() << "run tests/fakes/prepare.sh first";
    TempHome h;
    const auto node = unpack_node(h);
    ASSERT_TRUE(stdfs::exists(node));
    HttpPeer registry;
    const auto tree = serve_tool_tree(registry, h.root() / "pack", {"2026.2.1"}, kDeps);
    // The tool's tarball comes in for minutes, so the install is still going when the quit comes.
    registry.route(tree.tarball.at("2026.2.1"), PeerReply{.body = tree.tool_tgz.at("2026.2.1"),
                                                          .chunk_bytes = 16,
                                                          .chunk_interval = std::chrono::milliseconds(500)});
    h.vars["npm_config_cache"] = (h.root() / "cache").string();
    const auto inst = h.root() / "inst";
    h.write(inst / "node_modules/vostrelk/vostrelk.mjs", "// working\n");
    auto r = run_ipc(
        h,
        {call("install_vostrelk_via_npm_progress", {{"installDir", inst.string()},
                                                    {"nodePath", node.string()},
                                                    {"version", "2026.2.1"},
                                                    {"registry", registry.url("/")}}),
         ojson{
             {"wait_for_event", "deploy:npm-progress"}, {"payload", {{"stage", "installing"}}}, {"timeout_ms", 120000}},
         ojson{{"quit", 0}}},
        300);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    for (const auto& l : r.lines) EXPECT_FALSE(l.contains("err") || l.contains("ok")) << l.dump();
    EXPECT_FALSE(r.events("deploy:npm-progress").empty());
    for (const char* report : {"Sanitizer", "runtime error:"})
        EXPECT_EQ(r.stderr_text.find(report), std::string::npos) << r.stderr_text;
    // npm is ended by the kernel as its parent goes; give that the time a busy machine needs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (process_with_argument(inst.string()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(process_with_argument(inst.string())) << "npm outlived the application";
    const auto kept = stdfs::exists(inst / ".node_modules-before-upgrade") ? inst / ".node_modules-before-upgrade"
                                                                           : inst / "node_modules";
    EXPECT_EQ(h.read(kept / "vostrelk/vostrelk.mjs"), "// working\n");
}

}  // namespace
