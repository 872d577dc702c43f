// The six-step uninstall through ipc-runner on a seeded installation in a private HOME.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_node.h"
#include "gateway_world.h"
#include "missing_part.h"

namespace fs = std::filesystem;
using testing_support::call;
using testing_support::GatewayWorld;
using testing_support::in_order;
using testing_support::log_keys;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

const std::vector<std::string> kSteps = {"cleanup.step_stop_process",
                                         "=⏱️ [cleanup 1/6] stop processes: ",
                                         "cleanup.step_uninstall_npm",
                                         "=⏱️ [cleanup 2/6] uninstall npm: ",
                                         "cleanup.step_clean_config",
                                         "=⏱️ [cleanup 3/6] clean config: ",
                                         "cleanup.step_clean_install",
                                         "=⏱️ [cleanup 4/6] clean install dir: ",
                                         "cleanup.step_clean_tasks",
                                         "=⏱️ [cleanup 5/6] clean tasks: ",
                                         "cleanup.step_clean_path",
                                         "cleanup.unix_path_manual",
                                         "=⏱️ [cleanup 6/6] clean PATH: ",
                                         "=⏱️ [cleanup] total: "};

// The log keys with the elapsed seconds cut off the timing lines.
std::vector<std::string> keys_without_times(const testing_support::IpcRun& r) {
    auto k = log_keys(r);
    for (auto& s : k) {
        auto colon = s.rfind(": ");
        if (s.rfind("=⏱️", 0) == 0 && colon != std::string::npos) s = s.substr(0, colon + 2);
    }
    return k;
}

// A copy of sleep named "node": a sacrificial process whose executable lies where we say.
int sacrificial_node(GatewayWorld& w, const fs::path& dir) {
    fs::create_directories(dir);
    fs::copy_file("/bin/sleep", dir / "node", fs::copy_options::overwrite_existing);
    return w.start_process({(dir / "node").string(), "300"});
}

std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Cleanup, RemovesExactlyTheInstallationAndSecondRunIsClean) {
    GatewayWorld w;
    auto& h = w.home;
    const fs::path root = h.home() / "revirizirer";
    const fs::path node_dir = root / "tools" / "node-v22.14.0-darwin-x64";
    // The node folder's own npm and the tool's package where npm keeps global ones.
    fs::create_directories(node_dir / "lib/node_modules/npm/bin");
    fs::copy_file(std::string(VK_FAKES_DIR) + "/npm/npm-cli.js", node_dir / "lib/node_modules/npm/bin/npm-cli.js");
    h.write(node_dir / "lib/node_modules/vostrelk/package.json", "{\"name\":\"vostrelk\"}");
    h.write(h.root() / "npm.json", "{\"exit\": 0}");
    h.vars["FAKE_NPM_SCENARIO"] = (h.root() / "npm.json").string();
    // Configuration paths, and what is the user's own.
    h.write(".vostrelkrc", "export X=1\n");
    h.write("vostrelktest/a.txt", "a");
    h.write("notes.txt", "mine");
    h.write("Library/LaunchAgents/com.user.other.plist", "<plist/>");
    h.write("revirizirer-backup/keep.txt", "keep");
    fs::create_directory_symlink(h.home() / "revirizirer-backup", root / "backup-link");
    // The user's crontab with the tool's lines; `crontab -` installs strictly.
    h.fake_tool("crontab",
                "0 1 * * * /usr/bin/backup\n*/5 * * * * /opt/VOSTRELK/ping\n# my comment\n@reboot vostrelk gateway\n");
    h.write(h.tools_dir() / "crontab.stdin", "crontab.out");
    h.fake_tool("id", "501\n");
    h.fake_tool("launchctl", "");
    const int inside = sacrificial_node(w, root / "tools" / "runner");
    const int outside = sacrificial_node(w, h.root() / "elsewhere");

    auto r = run_ipc(h, {call("start_gateway"), json{{"wait", true}}, call("cleanup_vostrelk")});
    ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump();
    const int gateway = w.gateway_pid();
    ASSERT_GT(gateway, 0);
    // bootout, plist, port, one node; npm; three config paths; install root; two crontab lines.
    EXPECT_EQ(r.answer("cleanup_vostrelk")["ok"].dump(),
              R"({"success":true,"total_cleaned":11,"error":null,"remaining":[],"remaining_count":0})")
        << r.stderr_text;

    EXPECT_FALSE(fs::exists(root));
    for (const char* p : {".vostrelk", ".vostrelkrc", "vostrelktest", "Library/LaunchAgents/ai.vostrelk.gateway.plist"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(h.home() / p))) << p;
    EXPECT_EQ(h.read("notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(h.home() / "Library/LaunchAgents/com.user.other.plist"));
    EXPECT_EQ(h.read("revirizirer-backup/keep.txt"), "keep");
    EXPECT_EQ(read(h.tools_dir() / "crontab.out"), "0 1 * * * /usr/bin/backup\n# my comment\n");
    EXPECT_FALSE(GatewayWorld::alive(gateway));
    EXPECT_FALSE(GatewayWorld::alive(inside));
    EXPECT_TRUE(GatewayWorld::alive(outside));
    auto calls = h.tool_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "launchctl bootout gui/501/ai.vostrelk.gateway"), calls.end());
    EXPECT_NE(read(h.root() / "npm.json.calls").find(R"("argv":["uninstall","-g","vostrelk"])"), std::string::npos);

    auto k = keys_without_times(r);
    std::vector<std::string> want = {"=" + std::string(40, '='), "cleanup.start_title", "=" + std::string(40, '=')};
    want.insert(want.end(), kSteps.begin(), kSteps.end());
    want.insert(want.end(), {"=" + std::string(40, '='), "cleanup.done_cleaned"});
    EXPECT_TRUE(in_order(k, want)) << testing::PrintToString(k);
    EXPECT_TRUE(in_order(
        k, {"cleanup.launchagent_unloading", "cleanup.launchagent_unloaded", "cleanup.launchagent_plist_removed",
            "cleanup.gateway_stopping", "cleanup.gateway_killed", "cleanup.node_killed", "cleanup.npm_found",
            "cleanup.npm_uninstalled", "cleanup.config_removed", "cleanup.config_removed", "cleanup.config_removed",
            "cleanup.install_removed", "cleanup.crontab_removed"}))
        << testing::PrintToString(k);
    auto logs = r.events("deploy:log");
    EXPECT_EQ(logs.back().dump(), R"({"line":""})");
    for (const auto& e : logs) {
        if (e.value("i18n_key", "") == "cleanup.done_cleaned") {
            EXPECT_EQ(e["i18n_params"].dump(), R"({"count":11})");
        }
        if (e.value("i18n_key", "") == "cleanup.node_killed") {
            EXPECT_EQ(e["i18n_params"].dump(), R"({"count":1})");
        }
        if (e.value("i18n_key", "") == "cleanup.crontab_removed") {
            EXPECT_EQ(e["line"], "  ✗ 已移除 2 条 crontab 记录");
        }
    }

    // The service is gone now: a second run finds nothing.
    h.fake_tool("launchctl", "", 3);
    auto again = run_ipc(h, {call("cleanup_vostrelk")});
    EXPECT_EQ(again.answer("cleanup_vostrelk")["ok"].dump(),
              R"({"success":true,"total_cleaned":0,"error":null,"remaining":[],"remaining_count":0})");
    auto k2 = log_keys(again);
    EXPECT_TRUE(in_order(k2, {"cleanup.no_process", "cleanup.no_npm", "cleanup.no_config", "cleanup.no_install",
                              "cleanup.no_tasks", "cleanup.unix_path_manual", "cleanup.done_clean"}))
        << testing::PrintToString(k2);
    EXPECT_TRUE(GatewayWorld::alive(outside));
}

// Another program on the gateway port is left running, and the step says so; the install
// root's size is reported with one decimal; a crontab that refuses the text counts nothing.
TEST(Cleanup, ForeignListenerSizeLineAndRefusedCrontab) {
    GatewayWorld w(false);
    auto& h = w.home;
    const int holder =
        w.start_process({testing_support::FakeTool::machine_node(), "-e",
                         "require('net').createServer().listen(" + std::to_string(w.port) + ", '127.0.0.1')"});
    for (int i = 0; i < 100 && !testing_support::port_open(w.port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    h.write("revirizirer/blob", std::string(3 * 1048576 + 524288, 'x'));
    h.fake_tool("crontab", "* * * * * vostrelk");
    // The new crontab cannot be installed (its target folder is missing): the tool's line stays.
    h.write(h.tools_dir() / "crontab.stdin", "no-such-folder/crontab");
    auto r = run_ipc(h, {call("cleanup_vostrelk")});
    EXPECT_EQ(r.answer("cleanup_vostrelk")["ok"]["total_cleaned"], 2);  // config folder + install root
    EXPECT_TRUE(GatewayWorld::alive(holder));
    bool said = false, size = false;
    for (const auto& e : r.events("deploy:log")) {
        if (e.value("i18n_key", "") == "cleanup.gateway_not_ours") said = true;
        if (e.value("i18n_key", "") == "cleanup.install_removed") {
            size = true;
            EXPECT_EQ(e["line"], "  ✗ 删除安装目录: " + (h.home() / "revirizirer").string() + " (3.5 MB)");
            EXPECT_EQ(e["i18n_params"]["size"], "3.5");
        }
        EXPECT_NE(e.value("i18n_key", ""), "cleanup.crontab_removed");
    }
    EXPECT_TRUE(said);
    EXPECT_TRUE(size);
    EXPECT_NE(r.stderr_text.find("不是 Vostrelk Gateway"), std::string::npos);
    auto calls = h.tool_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "launchctl bootout gui/501/ai.vostrelk.gateway"), calls.end())
        << testing::PrintToString(calls);
}

// One entry of the install root that cannot be removed (a folder another user owns, here
// root's, with the runner as uid 65534 over a home it owns) stops nothing: the tool, Node.js
// and the configuration go, the answer names what stays, and completion is not claimed.
TEST(Cleanup, AnEntryThatCannotGoIsNamedAndEverythingElseGoes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make an entry that the runner's user cannot remove";
    GatewayWorld w;
    auto& h = w.home;
    const fs::path root = h.home() / "revirizirer";
    ASSERT_TRUE(fs::exists(w.tool.default_root()));
    // A node folder whose package npm cannot uninstall (it has no npm of its own).
    h.write(root / "tools" / "node-v20.0.0-darwin-x64" / "lib" / "node_modules" / "vostrelk" / "package.json", "{}");
    h.write(root / "aaa" / "first.txt", "a");
    h.write(root / "zzz" / "last.txt", "z");
    h.fake_tool("id", "65534\n");
    h.fake_tool("launchctl", "", 3);
    h.fake_tool("crontab", "");
    h.hand_over(65534);
    h.write(root / "locked" / "keep.txt", "root's");  // made after the hand-over: root's own

    auto r = run_ipc(h, {call("cleanup_vostrelk")});
    const auto ok = r.answer("cleanup_vostrelk")["ok"];
    ASSERT_TRUE(ok.is_object()) << r.answer("cleanup_vostrelk").dump() << r.stderr_text;
    const std::string kept = (root / "locked" / "keep.txt").string();
    EXPECT_EQ(ok["success"], false);
    EXPECT_EQ(ok["error"], "未能清理 1 项：" + kept + "（Permission denied (os error 13)）");
    EXPECT_EQ(ok["total_cleaned"], 1);  // the configuration folder
    EXPECT_EQ(ok["remaining"].dump(),
              json::array({{{"what", kept}, {"error", "Permission denied (os error 13)"}}}).dump());
    EXPECT_EQ(ok["remaining_count"], 1);

    // Nothing but the entry that cannot go and the folders that hold it.
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root)) left.push_back(fs::relative(e.path(), root).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"locked", "locked/keep.txt"}));
    EXPECT_FALSE(fs::exists(h.home() / ".vostrelk"));

    auto k = log_keys(r);
    EXPECT_TRUE(in_order(
        k, {"cleanup.npm_found", "cleanup.npm_not_uninstalled", "cleanup.step_clean_config", "cleanup.install_removed",
            "cleanup.left_behind", "cleanup.step_clean_tasks", "cleanup.done_incomplete"}))
        << testing::PrintToString(k);
    for (const char* never : {"cleanup.no_npm", "cleanup.done_cleaned", "cleanup.done_clean"})
        EXPECT_EQ(std::find(k.begin(), k.end(), never), k.end()) << never;
    for (const auto& e : r.events("deploy:log")) {
        if (e.value("i18n_key", "") == "cleanup.left_behind") {
            EXPECT_EQ(e["line"], "  ! 未能删除: " + kept + "（Permission denied (os error 13)）");
        }
        if (e.value("i18n_key", "") == "cleanup.done_incomplete") {
            EXPECT_EQ(e["line"], "⚠️ 清理未完成：已清理 1 项，1 项未能删除");
            EXPECT_EQ(e["i18n_params"].dump(), R"({"cleaned":1,"count":1})");
        }
    }
}

// The tool's crontab lines that cannot be written back stay in force: they are named too.
// A copy of the tool where the application finds it but no step removes it (the user's own
// global npm folder) is not called removed: the answer names it, and so does the next run.
TEST(Cleanup, AToolStillFoundAfterwardsIsNamedAsRemaining) {
    GatewayWorld w;
    auto& h = w.home;
    const fs::path pkg = h.home() / ".npm-global/lib/node_modules/vostrelk";
    h.write(pkg / "vostrelk.mjs", "// entry\n");
    h.fake_tool("launchctl", "", 3);
    auto r = run_ipc(h, {call("cleanup_vostrelk"), json{{"wait", true}}, call("cleanup_vostrelk")});
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto a = r.answer("cleanup_vostrelk", i)["ok"];
        EXPECT_EQ(a["success"], false) << a.dump();
        EXPECT_EQ(a["remaining"],
                  (json::array({{{"what", pkg.string()}, {"error", "清理后仍能找到 Vostrelk，请手动删除"}}})));
        EXPECT_EQ(a["error"], "未能清理 1 项：" + pkg.string() + "（清理后仍能找到 Vostrelk，请手动删除）");
    }
    auto k = log_keys(r);
    EXPECT_EQ(std::count(k.begin(), k.end(), "cleanup.done_clean"), 0) << testing::PrintToString(k);
    EXPECT_TRUE(in_order(k, {"cleanup.left_behind", "cleanup.done_incomplete"})) << testing::PrintToString(k);
}

// The removal ends the tool's Node.js processes by what the process table shows; a run in one
// home must not reach those of another home (another test's, or the developer's own tool).
TEST(Cleanup, ARemovalInOneHomeLeavesTheProcessesOfAnotherAlone) {
    GatewayWorld other;
    const int bystander = sacrificial_node(other, other.home.home() / "revirizirer" / "tools" / "runner");
    ASSERT_TRUE(GatewayWorld::alive(bystander));
    TempHome h;
    h.fake_tool("launchctl", "");
    auto r = run_ipc(h, {call("cleanup_vostrelk")});
    EXPECT_TRUE(r.answer("cleanup_vostrelk").contains("ok")) << r.answer("cleanup_vostrelk").dump();
    auto k = log_keys(r);
    EXPECT_EQ(std::count(k.begin(), k.end(), "cleanup.node_killed"), 0) << testing::PrintToString(k);
    EXPECT_TRUE(GatewayWorld::alive(bystander));
}

TEST(Cleanup, CrontabLinesThatStayAreNamed) {
    GatewayWorld w(false);
    auto& h = w.home;
    h.fake_tool("launchctl", "", 3);
    h.fake_tool("crontab", "0 1 * * * /usr/bin/backup\n@reboot vostrelk gateway\n");
    h.write(h.tools_dir() / "crontab.stdin", "no-such-folder/crontab");
    auto r = run_ipc(h, {call("cleanup_vostrelk")});
    const auto ok = r.answer("cleanup_vostrelk")["ok"];
    EXPECT_EQ(ok["success"], false) << ok.dump();
    EXPECT_NE(ok["error"].get<std::string>().find("crontab 中的 1 条 Vostrelk 记录"), std::string::npos) << ok.dump();
    auto k = log_keys(r);
    EXPECT_TRUE(in_order(k, {"cleanup.crontab_kept", "cleanup.done_incomplete"})) << testing::PrintToString(k);
}

// The uninstall asks the real npm of the deployed Node.js where its global packages are:
// below the Node.js folder by default, or wherever the user's own npm configuration puts them.
TEST(Cleanup, FindsTheGlobalInstallWhereTheRealNpmKeepsIt) {
    VK_NEED_FIXTURES(testing_support::real_node_present());
    for (const bool own_prefix : {false, true}) {
        SCOPED_TRACE(own_prefix ? "the user's own prefix" : "npm's default prefix");
        GatewayWorld w(false);
        auto& h = w.home;
        h.fake_tool("launchctl", "", 3);
        h.fake_tool("crontab", "");
        const fs::path tools = h.home() / "revirizirer" / "tools";
        ASSERT_FALSE(testing_support::unpack_real_node(tools).empty());
        const fs::path node_dir = tools / "node-v22.14.0-darwin-x64";
        if (own_prefix) h.write(".npmrc", "prefix=" + (h.home() / "npm-global").string() + "\n");
        const fs::path pkg = (own_prefix ? h.home() / "npm-global" : node_dir) / "lib/node_modules/vostrelk";
        h.write(pkg / "package.json", "{\"name\":\"vostrelk\",\"version\":\"1.0.0\"}");

        auto r = run_ipc(h, {call("cleanup_vostrelk")}, 300);
        ASSERT_TRUE(r.answer("cleanup_vostrelk").contains("ok")) << r.answer("cleanup_vostrelk").dump();
        auto k = log_keys(r);
        EXPECT_TRUE(in_order(k, {"cleanup.npm_found", "cleanup.npm_uninstalled", "cleanup.step_clean_config"}))
            << testing::PrintToString(k);
        EXPECT_EQ(std::find(k.begin(), k.end(), "cleanup.no_npm"), k.end());
        for (const auto& e : r.events("deploy:log")) {
            if (e.value("i18n_key", "") == "cleanup.npm_found") {
                EXPECT_EQ(e["i18n_params"]["path"], pkg.string());
            }
        }
        EXPECT_FALSE(fs::exists(pkg)) << "npm uninstall -g removed it";
    }
}

}  // namespace
