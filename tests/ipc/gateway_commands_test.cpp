// The doctor commands and the small gateway commands through ipc-runner.
#include <gtest/gtest.h>

#include <filesystem>

#include "gateway_world.h"

using testing_support::call;
using testing_support::GatewayWorld;
using testing_support::in_order;
using testing_support::log_keys;
using testing_support::run_ipc;
using testing_support::wait;

namespace {

TEST(DoctorCommands, ReportParsedAndLinesSentWithoutColour) {
    GatewayWorld w;
    // Answers are keyed by the tool's argument line. A list is used up one answer per call, so the
    // first fix succeeds and the second exits with 2. The report comes with exit code 1 and must
    // still be parsed into items.
    w.tool.scenario({{"doctor --non-interactive",
                      {{"stdout_file", std::string(VK_FIXTURES_DIR) + "/doctor/report.txt"}, {"exit", 1}}},
                     {"doctor --fix --non-interactive",
                      {{{"stdout", "fixed gateway\n"}}, {{"stdout", "half\n"}, {"stderr", "boom\n"}, {"exit", 2}}}}});
    auto r = run_ipc(w.home, {call("run_doctor", {{"vostrelkBin", "/elsewhere"}}), wait(), call("run_doctor_fix"),
                              wait(), call("run_doctor_fix")});
    // The Auth item has no text of its own and must keep an empty message instead of borrowing one
    // from a neighbouring item.
    EXPECT_EQ(
        r.answer("run_doctor")["ok"].dump(),
        json::array({{{"check", "Gateway"}, {"status", "pass"}, {"message", "Gateway reachable on 127.0.0.1"}},
                     {{"check", "Auth"}, {"status", "fail"}, {"message", ""}},
                     {{"check", "Skills"}, {"status", "warn"}, {"message", "Skipped 2 skills without a manifest"}}})
            .dump());
    // Keys starting with "=" are raw output lines, the others are translation keys. The listed
    // ones must appear in this order, but other lines may stand between them.
    auto k = log_keys(r);
    EXPECT_TRUE(in_order(k, {"cli.doctor_running", "cli.doctor_elapsed", "=┌  Vostrelk doctor",
                             "=│  Gateway reachable on 127.0.0.1  │"}))
        << testing::PrintToString(k);
    // The escape byte starts every terminal colour sequence, so none may remain in any line sent,
    // those of the fix runs included.
    for (const auto& l : k) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
    EXPECT_EQ(r.answer("run_doctor_fix")["ok"], true);
    EXPECT_EQ(r.answer("run_doctor_fix", 1)["ok"], false);
    // The failed run sends both its stdout and its stderr, then a closing line that quotes the
    // stderr text "boom".
    EXPECT_TRUE(in_order(k, {"cli.doctor_fix_running", "=fixed gateway", "cli.doctor_fix_done",
                             "cli.doctor_fix_running", "=half", "=boom", "=doctor --fix 退出码非零: boom"}))
        << testing::PrintToString(k);
}

TEST(DoctorCommands, EmptyReportGivesOneItemByExitCode) {
    GatewayWorld w;
    // All three runs print nothing, so only the way they end can decide: 0 passes, 1 fails, and a
    // killed process, which has no exit code, fails as well.
    w.tool.scenario({{"doctor --non-interactive", {{{"exit", 0}}, {{"exit", 1}}, {{"signal", "SIGKILL"}}}}});
    auto r = run_ipc(w.home, {call("run_doctor"), wait(), call("run_doctor"), wait(), call("run_doctor")});
    EXPECT_EQ(r.answer("run_doctor")["ok"].dump(), R"([{"check":"doctor","status":"pass","message":"Check passed"}])");
    EXPECT_EQ(r.answer("run_doctor", 1)["ok"].dump(),
              R"([{"check":"doctor","status":"fail","message":"Check failed"}])");
    EXPECT_EQ(r.answer("run_doctor", 2)["ok"].dump(),
              R"([{"check":"doctor","status":"fail","message":"Check failed"}])");
}

TEST(GatewayCommands, PortChangeRewritesServiceAndKeepsGoingOnItsFailure) {
    GatewayWorld w;
    // The service rewrite fails, yet the command answers ok with null and the new port stays in
    // the file; the failure shows only on stderr.
    w.tool.scenario({{"gateway install --force", {{"stderr", "launchctl failed\n"}, {"exit", 1}}}});
    auto r = run_ipc(w.home, {call("update_gateway_port", {{"port", 19999}}), wait(),
                              call("update_gateway_port", {{"port", 70000}})});
    EXPECT_TRUE(r.answer("update_gateway_port")["ok"].is_null()) << r.answer("update_gateway_port").dump();
    EXPECT_EQ(json::parse(w.home.read(".vostrelk/vostrelk.json"))["gateway"]["port"], 19999);
    EXPECT_NE(r.stderr_text.find("gateway install --force 未成功: "), std::string::npos);
    // 70000 is above 65535, the largest 16-bit port, and is refused while the arguments are read.
    EXPECT_EQ(r.answer("update_gateway_port", 1)["err"],
              "invalid args `port` for command `update_gateway_port`: invalid value: integer `70000`, expected u16");
    auto argvs = w.tool.argvs();
    // Exactly one tool call for two requests: the refused port never reached the tool.
    ASSERT_EQ(argvs.size(), 1u);
    EXPECT_EQ(argvs[0], (std::vector<std::string>{"gateway", "install", "--force"}));
}

TEST(GatewayCommands, PortChangeOnDamagedConfigRunsNothing) {
    GatewayWorld w;
    // The comma before the closing brace makes this invalid JSON.
    const std::string damaged = "{\"gateway\": {\"port\": 1,}";
    w.home.write(".vostrelk/vostrelk.json", damaged);
    auto r = run_ipc(w.home, {call("update_gateway_port", {{"port", 19999}})});
    EXPECT_TRUE(r.answer("update_gateway_port")["err"].is_string()) << r.answer("update_gateway_port").dump();
    // The damaged file must stay byte for byte as it was, so the user can still repair it.
    EXPECT_EQ(w.home.read(".vostrelk/vostrelk.json"), damaged);
    EXPECT_TRUE(w.tool.argvs().empty());
}

TEST(GatewayCommands, DashboardInstallPathAndResources) {
    GatewayWorld w(false);
    // Linux opens links with xdg-open and macOS with open; both are faked so that no real browser
    // starts on either.
    w.home.fake_tool("xdg-open", "");
    w.home.fake_tool("open", "");
    // The install path contains a space, to check that it is saved whole.
    auto r = run_ipc(w.home, {call("open_dashboard", {{"port", w.port}}), wait(),
                              call("save_install_path", {{"installPath", (w.home.home() / "my tools").string()}}),
                              call("get_system_resources")});
    EXPECT_TRUE(r.answer("open_dashboard")["ok"].is_null()) << r.answer("open_dashboard").dump();
    auto calls = w.home.tool_calls();
    // Must stop the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(calls.empty());
    // The leading blank and the closing slash bound the address, so a longer port that merely
    // begins with the same digits would not match.
    EXPECT_NE(calls.back().find(" http://127.0.0.1:" + std::to_string(w.port) + "/"), std::string::npos)
        << calls.back();
    EXPECT_TRUE(r.answer("save_install_path")["ok"].is_null());
    EXPECT_EQ(json::parse(w.home.read(".vostrelk/install_config.json"))["install_path"],
              (w.home.home() / "my tools").string());
    auto res = r.answer("get_system_resources")["ok"];
    std::vector<std::string> keys;
    // Collected in the order of the answer, so the comparison fails on a moved key as well as on a
    // missing or extra one.
    for (auto it = res.begin(); it != res.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"cpu_usage", "memory_used_bytes", "memory_total_bytes", "disk_used_bytes",
                                              "disk_total_bytes"}));
    // The readings depend on the machine, so only their bounds are checked: a percentage from 0 to
    // 100, some memory, and no more disk used than exists.
    EXPECT_GE(res["cpu_usage"].get<double>(), 0);
    EXPECT_LE(res["cpu_usage"].get<double>(), 100);
    EXPECT_GT(res["memory_total_bytes"].get<std::uint64_t>(), 0u);
    EXPECT_LE(res["disk_used_bytes"].get<std::uint64_t>(), res["disk_total_bytes"].get<std::uint64_t>());

    // Both openers are replaced with failing ones, so the next call has to report an error
    // whichever of them the platform uses.
    w.home.fake_tool("xdg-open", "", 4);
    w.home.fake_tool("open", "", 4);
    auto bad = run_ipc(w.home, {call("open_dashboard", {{"port", 1}})});
    // rfind with position 0 can match only at the start, which checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(bad.answer("open_dashboard")["err"].get<std::string>().rfind("Failed to open browser: ", 0), 0u)
        << bad.answer("open_dashboard").dump();
}

}  // namespace
