// The official install-script route through ipc-runner, with a recording curl that
// answers the script text and the real bash running it.
#include <gtest/gtest.h>

#include "test_home.h"

namespace stdfs = std::filesystem;
using testing_support::call;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

// Each world gets a folder of its own with one entry, a curl link to the fake tool, and names it
// in path_prefix. A test sets what curl answers with fake_tool before it calls run, and may set it
// again between runs.
struct ScriptWorld {
    TempHome h;
    ScriptWorld() {
        const auto bin = h.root() / "curlbin";
        stdfs::create_directories(bin);
        stdfs::create_symlink(std::string(VK_FAKES_DIR) + "/bin/_fake_tool", bin / "curl");
        h.path_prefix = {bin.string()};
    }
    testing_support::IpcRun run(const std::string& type, json flags) const {
        return run_ipc(h, {call("run_install_script", {{"scriptType", type}, {"flags", std::move(flags)}})});
    }
};

TEST(InstallScriptIpc, RunsTheFetchedScriptWithItsFlags) {
    ScriptWorld w;
    // This text is what curl answers, so bash runs it with the flags as arguments. printf repeats
    // its format per argument, giving "--flag one|two|": a flag with a space stays one argument.
    // The blank line is not logged, the indent is kept, and stderr is logged too.
    w.h.fake_tool("curl", "printf '%s|' \"$@\"; echo\necho\necho '  indented'\necho warn >&2\n");
    auto r = w.run("sh", {"--flag one", "two"});
    EXPECT_EQ(r.answer("run_install_script")["ok"], true);
    EXPECT_EQ(r.log_lines(), (std::vector<std::string>{"正在执行官方安装脚本 (sh)", "--flag one|two|", "  indented",
                                                       "warn", "官方安装脚本执行成功 ✅"}));
    auto calls = w.h.tool_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0],
              "curl -fsSL --proto =https --proto-redir =https --max-time 120 https://get.vostrelk.ai/install.sh");
}

// The script's private folder goes once the run is over, whether the script succeeded or not.
TEST(InstallScriptIpc, TheScriptFolderIsRemovedAfterTheRun) {
    ScriptWorld w;
    const auto tmp = w.h.root() / "tmp";
    // Code 0 must give an ok answer and code 4 must not, while the folder has to be gone in both
    // cases.
    for (int code : {0, 4}) {
        w.h.fake_tool("curl", "ls \"$(dirname \"$0\")\"; exit " + std::to_string(code) + "\n");
        auto r = w.run("sh", json::array());
        EXPECT_EQ(r.answer("run_install_script").contains("ok"), code == 0) << r.answer("run_install_script").dump();
        EXPECT_EQ(r.log_lines().at(1), "vostrelk_install.sh");  // the script did run from its folder
        for (const auto& e : stdfs::directory_iterator(tmp)) ADD_FAILURE() << "left behind: " << e.path();
    }
}

TEST(InstallScriptIpc, FailuresAndUnsupportedTypes) {
    ScriptWorld w;
    // The colour codes around "boom" must appear neither in the answer nor in the log.
    w.h.fake_tool("curl", "echo '\033[31mboom\033[0m' >&2\nexit 3\n");
    auto r = w.run("sh", json::array());
    EXPECT_EQ(r.answer("run_install_script")["err"], "Install script failed: boom");
    auto l = r.log_lines();
    EXPECT_EQ(l.back(), "安装脚本执行失败: boom");

    // curl -f ends with 22 on an HTTP error, and the answer then blames the download instead of
    // the script.
    w.h.fake_tool("curl", "", 22);
    EXPECT_EQ(w.run("sh", json::array()).answer("run_install_script")["err"], "Failed to download install script");
    // Types match by exact case, so "SH" is refused like "bash". Only the starting line is logged.
    for (const char* t : {"SH", "bash"}) {
        auto u = w.run(t, json::array());
        EXPECT_EQ(u.answer("run_install_script")["err"], std::string("Unsupported script type: ") + t);
        EXPECT_EQ(u.log_lines(), (std::vector<std::string>{std::string("正在执行官方安装脚本 (") + t + ")"}));
    }
    // Only https is fetched: a plain-http base is refused before anything is run.
    w.h.vars["VOSTRELK_INSTALL_SCRIPT_BASE"] = "http://127.0.0.1:1";
    auto p = w.run("ps1", json::array());
    EXPECT_EQ(p.answer("run_install_script")["err"], "下载安装脚本失败: refusing a non-https address");
}

}  // namespace
