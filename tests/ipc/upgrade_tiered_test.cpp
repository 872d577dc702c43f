// The tiered upgrade: its refusals before anything is touched, the upgrade requests, and
// whole runs with the stand-in tool, the real npm against the local registry and a small
// snapshot on the fake CDN.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "archive_builder.h"
#include "commands/install/kept_tree.h"
#include "fake_tool.h"
#include "gateway_world.h"
#include "missing_part.h"
#include "network_ipc.h"
#include "npm_registry.h"
#include "real_npm.h"

using namespace network_ipc;
namespace stdfs = std::filesystem;

namespace {

std::string manifest(std::optional<std::string> node = "22.14.0", std::optional<std::string> tool = "2026.2.1") {
    json m{{"cdn_base_url", "http://127.0.0.1:1/"}};
    if (node) m["node"] = {{"version", *node}, {"packages", json::object()}};
    if (tool) m["vostrelk_with_deps"] = {{"version", *tool}, {"packages", json::object()}};
    return m.dump();
}

TEST(TieredUpgradeIpc, RefusesBeforeTouchingAnything) {
    TempHome h;
    testing_support::FakeTool tool(h);
    tool.deploy_node({}, "22.12.0");
    const std::string root = tool.default_root().string();
    auto args = [&](const std::string& m, const json& extra = json::object()) {
        json a{{"manifestJson", m}, {"installDir", root}, {"useCdnSnapshot", false}};
        a.update(extra);
        return call("install_cli_upgrade_tiered", a);
    };
    std::vector<json> in;
    for (const auto& c :
         {args(manifest(std::nullopt)), args(manifest("22.14.0", " ")), args(manifest()),
          args(manifest("22.12.0 "), {{"nodeArchive", "/x/node-v22.12.0-darwin-x64.tar.gz"}}),
          args(manifest(), {{"nodeArchive", "/x/a.tar.gz"}, {"targetNodeVersion", " 22.12.0 "}}),
          args(manifest(), {{"nodeArchive", "/x/node-v22.12.0-darwin-x64.tar.gz"}, {"targetNodeVersion", " 22.14.0 "}}),
          args(manifest(), {{"useCdnSnapshot", "yes"}}), args(manifest("18.20.4")),
          args(manifest("v21.7.3"),
               {{"nodeArchive", "/x/node-v21.7.3-darwin-x64.tar.gz"}, {"targetNodeVersion", "v21.7.3"}})}) {
        in.push_back(c);
        in.push_back({{"wait", true}});
    }
    auto r = run_ipc(h, in);
    auto res = [&](int n) { return r.answer("install_cli_upgrade_tiered", n); };
    EXPECT_EQ(res(0)["ok"].dump(),
              R"({"success":false,"updated_components":[],"error":"manifest 缺少 node 组件版本，无法确定 pin 目标"})");
    EXPECT_EQ(res(1)["err"], "manifest 缺少 vostrelk / vostrelk_with_deps 版本，无法执行标准布局升级");
    EXPECT_EQ(res(2)["ok"]["error"],
              "manifest 要求 node=22.14.0 但未提供 node 行包（本地 node=Some(\"22.12.0\") 不满足），拒绝跳过 node "
              "升级（失败即重部署）");
    EXPECT_EQ(res(3)["err"], "缺少 target_node_version 参数（应传 manifest.node.version），拒绝安装未校验版本的 node");
    EXPECT_EQ(res(4)["ok"]["error"],
              "node 目标版本不一致：target_node_version=22.12.0 与 manifest.node.version=22.14.0 "
              "不匹配，拒绝安装（失败即重部署）");
    EXPECT_EQ(res(5)["ok"]["error"],
              "node 行包版本不一致：archive=22.12.0 与 manifest.node.version=22.14.0 不匹配，拒绝安装（失败即重部署）");
    EXPECT_NE(res(6)["err"].get<std::string>().find("expected a boolean"), std::string::npos);
    // A Node.js the tool cannot run on is refused whatever else the call brings.
    EXPECT_EQ(res(7)["ok"]["error"], "manifest 指定的 Node.js 18.20.4 低于本程序要求的最低版本 22，拒绝安装");
    EXPECT_EQ(res(8)["ok"]["error"], "manifest 指定的 Node.js v21.7.3 低于本程序要求的最低版本 22，拒绝安装");
    EXPECT_TRUE(r.events("deploy:log").empty());  // the gateway was never stopped
    EXPECT_TRUE(tool.calls().empty());
}

TEST(TieredUpgradeIpc, CancelRequestShowsALine) {
    TempHome h;
    auto r =
        run_ipc(h, {call("cancel_install_cli_upgrade"), call("request_upgrade_snapshot_switch"), {{"wait", true}}});
    EXPECT_TRUE(r.answer("cancel_install_cli_upgrade")["ok"].is_null());
    EXPECT_TRUE(r.answer("request_upgrade_snapshot_switch")["ok"].is_null());
    auto logs = r.events("deploy:log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].dump(), R"({"line":"用户取消了安装","i18n_key":"cli_upgrade.install_cancelled"})");
}

// A deployment of the stand-in tool (2026.1.15) on a free port, with the real Node.js 22 and its
// npm in the deployed Node.js folder, a local registry serving the tool at 2026.2.1 over its
// dependencies, and a snapshot of the same release (a big jump) on the fake CDN.
struct UpgradeWorld {
    testing_support::GatewayWorld w;
    HttpPeer cdn, registry;
    stdfs::path root = w.tool.default_root();
    stdfs::path tree = root / "tools" / "vostrelk" / "node_modules";
    stdfs::path archive = w.home.root() / "snap.tar.zst";
    testing_support::NpmTree npm_tree;
    std::string sha;
    std::string old_entry;

    UpgradeWorld() {
        // Over the deployed Node.js folder, as a deployment from the CDN lays it out.
        testing_support::unpack_real_node(root / "tools");
        npm_tree = testing_support::serve_tool_tree(registry, w.home.root() / "pack", {"2026.2.1"});
        testing_support::use_test_npm_settings(w.home);
        old_entry = w.home.read(tree / "vostrelk" / "vostrelk.mjs");
        release({}, json::object());
    }
    // The snapshot on the CDN: the stand-in tool at 2026.2.1, with `files` in place of (or
    // beside) its own ("" leaves a file out) and `pkg` merged into its package.json.
    void release(const std::map<std::string, std::string>& files, const json& pkg_patch) {
        const stdfs::path src = stdfs::path(VK_FAKES_DIR) / "tool";
        auto pkg = json::parse(w.home.read(src / "package.json"));
        pkg["version"] = "2026.2.1";
        pkg.update(pkg_patch);
        std::map<std::string, std::string> all{{"vostrelk.mjs", w.home.read(src / "vostrelk.mjs")},
                                               {"gateway.mjs", w.home.read(src / "gateway.mjs")},
                                               {"package.json", pkg.dump()}};
        for (const auto& [name, content] : files) all[name] = content;
        testing_support::ArchiveBuilder b(testing_support::ArchiveBuilder::Kind::tar_zst);
        b.dir("node_modules").dir("node_modules/vostrelk").dir("node_modules/vostrelk/dist/extensions");
        for (const auto& [name, content] : all)
            if (!content.empty()) b.file("node_modules/vostrelk/" + name, content);
        b.write(archive);
        const std::string data = w.home.read(archive);
        sha = testing_support::sha256_hex(data);
        cdn.route("/cdn/snap.tar.zst", PeerReply{.body = data});
    }
    // The registry has never heard of the tool.
    void npm_not_found() { registry.route("/vostrelk", PeerReply{.status = 404, .body = "{}"}); }
    void npm_held() { testing_support::hold_tool_tarball(registry, npm_tree); }
    // The 404 line the real npm ends with for the tool's packument.
    std::string npm_not_found_line() const { return "npm error 404 Not Found - GET " + registry.url("/vostrelk"); }
    std::string manifest(bool with_snapshot = true) const {
        json m{{"cdn_base_url", cdn.url("/cdn")}};
        m["node"] = {{"version", "22.14.0"}, {"packages", json::object()}};
        m["vostrelk_with_deps"] = {{"version", "2026.2.1"}, {"packages", json::object()}};
        if (with_snapshot)
            m["vostrelk_with_deps"]["packages"] = {
                {"darwin-x64", {{"url", "snap.tar.zst"}, {"size", 100}, {"sha256", sha}}}};
        return m.dump();
    }
    json upgrade(bool use_snapshot, std::optional<stdfs::path> local = std::nullopt, bool with_snapshot = true) const {
        json a{{"manifestJson", manifest(with_snapshot)},
               {"installDir", root.string()},
               {"registry", registry.url("/")},
               {"useCdnSnapshot", use_snapshot}};
        if (local) a["snapshotArchive"] = local->string();
        return call("install_cli_upgrade_tiered", a);
    }
    // The version the deployed tool reports from its package.json.
    std::string version() const {
        return json::parse(w.home.read(tree / "vostrelk" / "package.json"))["version"].get<std::string>();
    }
    bool doctor_ran() const {
        for (const auto& a : w.tool.argvs())
            if (!a.empty() && a[0] == "doctor") return true;
        return false;
    }
    bool kept_tree_left() const {
        for (const auto& e : stdfs::directory_iterator(tree.parent_path()))
            if (e.path() != tree && e.path().filename().string().find("node_modules") != std::string::npos) return true;
        return false;
    }
    // The release's dependencies found in the deployed tree.
    std::vector<std::string> new_packages() const {
        std::vector<std::string> out;
        for (const auto& name : npm_tree.dependencies)
            if (stdfs::exists(tree / name)) out.push_back(name);
        return out;
    }
    bool npm_ran() const { return !registry.requests("/vostrelk").empty(); }
};

std::vector<std::string> plain_lines(const testing_support::IpcRun& r, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : r.log_lines())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

json npm_progress(const char* stage) {
    return {{"wait_for_event", "deploy:npm-progress"}, {"payload", {{"stage", stage}}}, {"timeout_ms", 120000}};
}

#define SKIP_WITHOUT_REAL_NODE() VK_NEED_FIXTURES(testing_support::real_node_present())

TEST(TieredUpgradeIpc, TiersFallBackSwitchAndCancelWithoutLosingTheTool) {
    SKIP_WITHOUT_REAL_NODE();
    using testing_support::in_order;
    using testing_support::log_keys;
    using testing_support::port_open;
    const std::string success = R"({"success":true,"updated_components":["vostrelk"],"error":null})";
    const std::vector<std::string> none;
    {
        SCOPED_TRACE("the snapshot first, and it succeeds");
        UpgradeWorld u;
        auto r = run_ipc(u.w.home, {u.upgrade(true)}, 180);
        EXPECT_EQ(r.answer("install_cli_upgrade_tiered")["ok"].dump(), success);
        auto keys = log_keys(r);
        EXPECT_TRUE(in_order(keys, {"cli_upgrade.tiered_start", "cli_upgrade.big_jump_clean", "cli_upgrade.doctor_fix",
                                    "cli_upgrade.gateway_started", "cli_upgrade.done"}));
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "cli_upgrade.vostrelk_done"), 0);
        // The upgrade keeps the old tool until it is done, and its first line says so.
        EXPECT_EQ(keyed(r, "cli_upgrade.tiered_start").at(0)["line"],
                  "开始升级（保留当前 Vostrelk，失败将自动恢复）...");
        EXPECT_FALSE(u.npm_ran());
        EXPECT_EQ(u.version(), "2026.2.1");
        EXPECT_FALSE(u.kept_tree_left());
        EXPECT_TRUE(port_open(u.w.port));
    }
    {
        SCOPED_TRACE("npm first, and it installs the release over its dependencies");
        UpgradeWorld u;
        auto r = run_ipc(u.w.home, {u.upgrade(false)}, 300);
        EXPECT_EQ(r.answer("install_cli_upgrade_tiered")["ok"].dump(), success) << r.stderr_text;
        EXPECT_TRUE(in_order(log_keys(r), {"cli_upgrade.npm_upgrade_vostrelk", "cli_upgrade.vostrelk_done",
                                           "cli_upgrade.gateway_started", "cli_upgrade.done"}));
        EXPECT_TRUE(u.cdn.requests("/cdn/snap.tar.zst").empty());
        EXPECT_EQ(u.version(), "2026.2.1");
        EXPECT_EQ(u.new_packages(), u.npm_tree.dependencies);
        EXPECT_TRUE(stdfs::exists(u.tree / "vk-dep-00" / "installed-by-script"));
        const auto ev = r.events("deploy:npm-progress");
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.back()["stage"], "done");
        EXPECT_EQ(ev.back()["installedCount"], u.npm_tree.dependencies.size() + 1);
        EXPECT_FALSE(u.kept_tree_left());
        EXPECT_TRUE(u.doctor_ran());
        EXPECT_TRUE(port_open(u.w.port));
    }
    {
        SCOPED_TRACE("npm fails and the snapshot takes over");
        UpgradeWorld u;
        u.npm_not_found();
        auto r = run_ipc(u.w.home, {u.upgrade(false)}, 180);
        EXPECT_EQ(r.answer("install_cli_upgrade_tiered")["ok"].dump(), success);
        EXPECT_EQ(plain_lines(r, "⚠️ npm 升级失败（").size(), 1u);
        EXPECT_TRUE(in_order(log_keys(r), {"cli_upgrade.npm_upgrade_vostrelk", "cli_upgrade.verifying_new_tree",
                                           "cli_upgrade.vostrelk_done", "cli_upgrade.gateway_started"}));
        EXPECT_EQ(u.version(), "2026.2.1");
        EXPECT_EQ(u.new_packages(), none) << "the snapshot's tree, with nothing of npm's in it";
        EXPECT_FALSE(u.kept_tree_left());
    }
    {
        SCOPED_TRACE("npm held, a switch request, then the npm cancel: the snapshot route");
        UpgradeWorld u;
        u.npm_held();
        auto r = run_ipc(u.w.home,
                         {u.upgrade(false), npm_progress("installing"), call("request_upgrade_snapshot_switch"),
                          call("cancel_npm_install")},
                         300);
        EXPECT_EQ(r.answer("install_cli_upgrade_tiered")["ok"].dump(), success);
        EXPECT_TRUE(in_order(log_keys(r), {"cli_upgrade.npm_upgrade_vostrelk", "cli_upgrade.switch_to_snapshot",
                                           "cli_upgrade.verifying_new_tree", "cli_upgrade.vostrelk_done",
                                           "cli_upgrade.gateway_started"}));
        EXPECT_EQ(keyed(r, "cli_upgrade.vostrelk_done").at(0)["line"], "Vostrelk 升级完成 ✅（CDN 快照路线）");
        EXPECT_EQ(u.version(), "2026.2.1");
        EXPECT_EQ(u.new_packages(), none);
        EXPECT_FALSE(u.kept_tree_left());
        EXPECT_TRUE(testing_support::npm_ends_for(u.tree.parent_path())) << "npm outlived its cancel";
    }
    {
        SCOPED_TRACE("npm cancelled without a switch: the old tool and its gateway come back");
        UpgradeWorld u;
        u.npm_held();
        auto r = run_ipc(u.w.home, {u.upgrade(false), npm_progress("installing"), call("cancel_npm_install")}, 300);
        EXPECT_EQ(r.answer("install_cli_upgrade_tiered")["ok"].dump(),
                  R"({"success":false,"updated_components":[],"error":"用户取消了安装"})");
        EXPECT_TRUE(in_order(log_keys(r), {"cli_upgrade.big_jump_clean", "cli_upgrade.log.restored",
                                           "cli_upgrade.cancelled_restoring", "cli_upgrade.cancelled_restored"}));
        EXPECT_EQ(u.version(), "2026.1.15");
        EXPECT_EQ(u.w.home.read(u.tree / "vostrelk" / "vostrelk.mjs"), u.old_entry);
        EXPECT_EQ(u.new_packages(), none);
        EXPECT_FALSE(u.kept_tree_left());
        EXPECT_FALSE(u.doctor_ran());
        EXPECT_TRUE(port_open(u.w.port));
        EXPECT_TRUE(testing_support::npm_ends_for(u.tree.parent_path())) << "npm outlived its cancel";
    }
    {
        SCOPED_TRACE("every tier fails: the old tool and its gateway come back, the failure is reported");
        UpgradeWorld u;
        u.npm_not_found();
        u.cdn.route("/cdn/snap.tar.zst", PeerReply{.status = 404});
        auto r = run_ipc(u.w.home, {u.upgrade(false)}, 180);
        auto res = r.answer("install_cli_upgrade_tiered")["ok"];
        EXPECT_EQ(res["success"], false);
        const std::string e = res["error"];
        EXPECT_EQ(e.rfind("Vostrelk 升级失败：先尝试 npm（" + u.npm_not_found_line(), 0), 0u) << e;
        EXPECT_NE(e.find("），再尝试 CDN 快照（快照下载"), std::string::npos) << e;
        EXPECT_EQ(e.find("不回退"), std::string::npos) << e;
        EXPECT_EQ(u.version(), "2026.1.15");
        EXPECT_EQ(u.new_packages(), none);
        EXPECT_FALSE(u.kept_tree_left());
        EXPECT_FALSE(u.doctor_ran());
        EXPECT_TRUE(port_open(u.w.port));
    }
    {
        SCOPED_TRACE("the snapshot fails its checksum, then npm fails: both named in order, with npm's own cause");
        UpgradeWorld u;
        u.npm_not_found();
        u.cdn.route("/cdn/snap.tar.zst", PeerReply{.body = "not the snapshot"});
        auto r = run_ipc(u.w.home, {u.upgrade(true)}, 180);
        auto res = r.answer("install_cli_upgrade_tiered")["ok"];
        EXPECT_EQ(res["success"], false);
        // The snapshot's cause is the download's own checksum error, which names both digests.
        const std::string e = res["error"];
        EXPECT_EQ(e.rfind("Vostrelk 升级失败：先尝试 CDN 快照（快照下载失败: SHA256 校验失败：期望 ", 0), 0u) << e;
        EXPECT_NE(e.find("，再尝试 npm（" + u.npm_not_found_line()), std::string::npos) << e;
        EXPECT_TRUE(e.ends_with("），均未成功")) << e;
        // npm's pointer to its own log file is no cause.
        EXPECT_EQ(e.find("A complete log"), std::string::npos) << e;
        EXPECT_EQ(u.version(), "2026.1.15");
        EXPECT_EQ(u.new_packages(), none);
        EXPECT_FALSE(u.kept_tree_left());
        EXPECT_TRUE(port_open(u.w.port));
    }
    {
        SCOPED_TRACE("a local snapshot that passes its checks is unpacked without a download");
        UpgradeWorld u;
        auto r = run_ipc(u.w.home, {u.upgrade(true, u.archive)}, 180);
        EXPECT_EQ(r.answer("install_cli_upgrade_tiered")["ok"].dump(), success);
        EXPECT_EQ(plain_lines(r, "本地快照版本与 SHA256 校验通过，开始解压: " + u.archive.string()).size(), 1u);
        EXPECT_TRUE(u.cdn.requests("/cdn/snap.tar.zst").empty());
        EXPECT_EQ(u.version(), "2026.2.1");
    }
}

// The application force-quit while npm runs: npm ends with it instead of writing on, and the
// recovery that runs when the application starts puts the old tool back whole.
TEST(TieredUpgradeIpc, KilledHalfWayNpmEndsWithItAndTheNextStartRecovers) {
    SKIP_WITHOUT_REAL_NODE();
    UpgradeWorld u;
    u.npm_held();
    auto r = run_ipc(u.w.home, {u.upgrade(false), npm_progress("installing"), {{"force_quit", true}}}, 300);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(testing_support::npm_ends_for(u.tree.parent_path())) << "npm outlived the application";
    const auto aside = u.tree.parent_path() / commands::install::KeptTree::kAsideName;
    ASSERT_TRUE(stdfs::exists(aside / "vostrelk" / "vostrelk.mjs"));

    u.w.home.apply_to_process();
    commands::install::start_deployed_tree_recovery();
    // The page asks once at the start and tells the user; a second asker is not told again.
    EXPECT_TRUE(commands::install::take_restored_at_start());
    EXPECT_FALSE(commands::install::take_restored_at_start());
    EXPECT_EQ(u.version(), "2026.1.15");
    EXPECT_EQ(u.w.home.read(u.tree / "vostrelk" / "vostrelk.mjs"), u.old_entry);
    EXPECT_EQ(u.new_packages(), std::vector<std::string>{}) << "npm's half-work is gone";
    EXPECT_FALSE(u.kept_tree_left());
    // The next start finds nothing to put back and says nothing.
    commands::install::start_deployed_tree_recovery();
    EXPECT_FALSE(commands::install::take_restored_at_start());
}

// The tool says it stopped the gateway, yet the gateway keeps listening: nothing is replaced
// under it, and the upgrade fails saying why.
TEST(TieredUpgradeIpc, GatewayThatDoesNotStopKeepsItsTool) {
    SKIP_WITHOUT_REAL_NODE();
    UpgradeWorld u;
    u.w.tool.scenario({{"gateway stop", {{"stdout", "Stopped.\n"}}}});
    auto r = run_ipc(u.w.home, {call("start_gateway"), {{"wait", true}}, u.upgrade(true)}, 180);
    ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump();
    auto res = r.answer("install_cli_upgrade_tiered")["ok"];
    EXPECT_EQ(res["success"], false) << res.dump();
    EXPECT_EQ(res["error"].get<std::string>().rfind(
                  "Gateway 仍在运行，未替换任何组件: Gateway stop failed: the gateway still listens on port", 0),
              0u)
        << res.dump() << testing::PrintToString(r.log_lines()) << r.stderr_text;
    EXPECT_EQ(u.version(), "2026.1.15");
    EXPECT_EQ(u.w.home.read(u.tree / "vostrelk" / "vostrelk.mjs"), u.old_entry);
    EXPECT_TRUE(u.cdn.requests("/cdn/snap.tar.zst").empty());
    EXPECT_FALSE(u.npm_ran());
    EXPECT_FALSE(u.kept_tree_left());
    EXPECT_TRUE(testing_support::port_open(u.w.port));
}

// With no snapshot offered for the platform, npm is the only road: a registry that stops
// answering, and a user who cancels the npm tier before anything was fetched. Either way the
// kept tool comes back and runs.
TEST(TieredUpgradeIpc, RealNpmThatCannotFinishBringsTheKeptToolBackRunning) {
    SKIP_WITHOUT_REAL_NODE();
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "the user cancels npm" : "the registry stops answering");
        UpgradeWorld u;
        // The tool's own packument is answered; the first dependency's never is.
        u.registry.route("/vk-dep-00", PeerReply{.body = "{}", .head_delay = std::chrono::minutes(30)});
        u.w.home.vars["VK_NPM_IDLE_MS"] = "4000";
        std::vector<json> in{u.upgrade(false, std::nullopt, false)};
        if (cancel) {
            in.push_back(npm_progress("resolving"));
            in.push_back(call("cancel_npm_install"));
        }
        auto r = run_ipc(u.w.home, in, 300);
        const auto ok = r.answer("install_cli_upgrade_tiered")["ok"];
        ASSERT_TRUE(ok.is_object()) << r.answer("install_cli_upgrade_tiered").dump() << r.stderr_text;
        EXPECT_EQ(ok["success"], false);
        if (cancel) {
            EXPECT_EQ(ok["error"], "用户取消了安装");
        } else {
            const std::string err = ok["error"];
            EXPECT_NE(err.find("npm（npm registry 已停止响应（4 秒内没有任何输出、下载或新文件），已中止安装）"),
                      std::string::npos)
                << err;
        }
        EXPECT_EQ(u.w.home.read(u.tree / "vostrelk" / "vostrelk.mjs"), u.old_entry);
        EXPECT_EQ(u.version(), "2026.1.15");
        EXPECT_FALSE(u.kept_tree_left());
        EXPECT_TRUE(testing_support::port_open(u.w.port)) << "the kept tool's gateway runs again";
        EXPECT_EQ(r.events("deploy:npm-progress").back()["installedCount"], 0);
    }
}

// Every file of the tree with its bytes.
std::map<std::string, std::string> tree_bytes(const stdfs::path& tree) {
    std::map<std::string, std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(tree)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[stdfs::relative(e.path(), tree).string()] =
            e.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<dir>");
    }
    return out;
}

// New trees that install yet do not run: none of them is taken for an upgrade. Each time the
// old tree is back byte for byte, its gateway runs again, and the answer names the cause.
TEST(TieredUpgradeIpc, NewTreeThatDoesNotRunGivesTheOldOneBack) {
    SKIP_WITHOUT_REAL_NODE();
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        json pkg;
        std::string cause;       // in the answer's error
        bool npm_first = false;  // npm fails first and the snapshot takes over
    };
    const std::vector<Case> cases{
        {"a tree that holds only its entry script and package.json",
         {{"gateway.mjs", ""}},
         json::object(),
         "新版本运行失败（退出码 1"},
        {"an entry that answers another version",
         {{"vostrelk.mjs", "console.log('2026.1.15');\n"}},
         json::object(),
         "新版本报告的版本号为「2026.1.15」，应为 2026.2.1"},
        {"a release whose gateway does not start",
         {},
         {{"fakeGateway", {{"refuse", true}}}},
         "Gateway 无法启动：Gateway start failed"},
        {"an entry that answers another version, reached after npm failed",
         {{"vostrelk.mjs", "console.log('2026.1.15');\n"}},
         json::object(),
         "新版本报告的版本号为「2026.1.15」，应为 2026.2.1",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeWorld u;
        u.release(c.files, c.pkg);
        auto r0 = run_ipc(u.w.home, {call("start_gateway")}, 120);
        ASSERT_EQ(r0.answer("start_gateway")["ok"], true) << r0.answer("start_gateway").dump();
        const auto before = tree_bytes(u.tree);
        if (c.npm_first) u.npm_not_found();
        auto r = run_ipc(u.w.home, {u.upgrade(!c.npm_first)}, 240);
        const auto res = r.answer("install_cli_upgrade_tiered")["ok"];
        EXPECT_EQ(res["success"], false) << res.dump();
        const std::string e = res["error"].is_string() ? res["error"].get<std::string>() : res.dump();
        EXPECT_EQ(e.rfind("Vostrelk 2026.2.1 安装后无法运行（", 0), 0u) << e;
        EXPECT_NE(e.find(c.cause), std::string::npos) << e;
        EXPECT_TRUE(e.ends_with("），已恢复升级前的版本")) << e;
        EXPECT_EQ(res["updated_components"], json::array()) << res.dump();
        EXPECT_EQ(tree_bytes(u.tree), before);
        EXPECT_FALSE(u.kept_tree_left());
        const auto keys = testing_support::log_keys(r);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "cli_upgrade.done"), 0) << testing::PrintToString(keys);
        // No tier is told as the upgrade done for a tree that did not answer.
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "cli_upgrade.vostrelk_done"), 0) << testing::PrintToString(keys);
        EXPECT_TRUE(testing_support::in_order(
            keys, {"cli_upgrade.verifying_new_tree", "cli_upgrade.log.restored", "cli.gateway_start_success"}))
            << testing::PrintToString(keys);
        auto st = run_ipc(u.w.home, {call("check_gateway_status")}).answer("check_gateway_status")["ok"];
        EXPECT_EQ(st["running"], true) << st.dump();
        EXPECT_EQ(st["http_ok"], true) << st.dump();
    }
}

// A release whose gateway holds its port without answering, and which the tool's stop then fails
// to end: the old tree is back for the next start, and the answer says that the new version's
// gateway still runs, instead of a start waiting on it as if it were the old one.
TEST(TieredUpgradeIpc, NewGatewayThatDoesNotStopIsSaidToRunStill) {
    UpgradeWorld u;
    u.release({}, {{"fakeGateway", {{"no_answer", true}}}});
    auto r0 = run_ipc(u.w.home, {call("start_gateway")}, 120);
    ASSERT_EQ(r0.answer("start_gateway")["ok"], true) << r0.answer("start_gateway").dump();
    const auto before = tree_bytes(u.tree);
    // The first stop ends the old gateway; the next ones answer and leave the gateway running.
    const json stops = json::array({{{"stdout", "Stopped LaunchAgent ai.vostrelk.gateway\n"},
                                     {"actions", json::array({{{"do", "gateway_stop"}}})}},
                                    {{"stdout", "Stopped.\n"}}});
    u.w.tool.scenario({{"gateway stop", stops}});
    u.w.home.runner_args = {"--gateway-probe-ms", "100", "--gateway-stop-confirm-ms", "1000"};
    auto r = run_ipc(u.w.home, {u.upgrade(true)}, 240);
    const auto res = r.answer("install_cli_upgrade_tiered")["ok"];
    EXPECT_EQ(res["success"], false) << res.dump();
    const std::string e = res["error"].is_string() ? res["error"].get<std::string>() : res.dump();
    EXPECT_EQ(e.rfind("Vostrelk 2026.2.1 安装后无法运行（Gateway 无法启动：Gateway start failed", 0), 0u) << e;
    EXPECT_TRUE(e.ends_with("），已恢复升级前的版本，但新版本的 Gateway 未能停止，仍在运行")) << e;
    EXPECT_EQ(tree_bytes(u.tree), before);
    EXPECT_FALSE(u.kept_tree_left());
    const auto keys = testing_support::log_keys(r);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "cli.gateway_starting"), 1) << "only the new version was started";
    EXPECT_TRUE(testing_support::GatewayWorld::alive(u.w.gateway_pid()));
}

}  // namespace
