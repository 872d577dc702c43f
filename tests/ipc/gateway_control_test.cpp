// Starting, watching and stopping the stand-in tool's gateway through ipc-runner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "gateway_world.h"
#include "http_peer.h"

using testing_support::call;
using testing_support::GatewayWorld;
using testing_support::in_order;
using testing_support::log_keys;
using testing_support::ojson;
using testing_support::run_ipc;
using testing_support::wait;

namespace {

// Elapsed times in the lines ("2.0s") as "Ns": the lines are compared, the times are not.
std::vector<std::string> without_seconds(std::vector<std::string> keys) {
    static const std::regex secs("[0-9]+\\.[0-9]s");
    for (auto& k : keys) k = std::regex_replace(k, secs, "Ns");
    return keys;
}

std::vector<std::vector<std::string>> gateway_calls(const GatewayWorld& w) {
    std::vector<std::vector<std::string>> out;
    for (auto& a : w.tool.argvs())
        if (!a.empty() && a[0] == "gateway") out.push_back(a);
    return out;
}

// The whole road: the first start installs the service on demand, the status sees the
// gateway with its pid and uptime, stop ends it, restart brings it back.
TEST(GatewayControl, StartStatusStopRestart) {
    GatewayWorld w;
    auto r = run_ipc(
        w.home, {call("start_gateway", {{"vostrelkBin", "/no/such/tool"}}), wait(), call("check_gateway_status"),
                 wait(), call("stop_gateway"), wait(), call("check_gateway_status"), wait(), call("restart_gateway"),
                 wait(), call("check_gateway_status"), wait(), call("stop_gateway")});
    ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump() << r.stderr_text;
    auto st = r.answer("check_gateway_status")["ok"];
    EXPECT_EQ(st["running"], true);
    EXPECT_EQ(st["http_ok"], true);
    EXPECT_EQ(st["port"], w.port);
    ASSERT_TRUE(st["pid"].is_number_unsigned()) << st.dump();
    EXPECT_TRUE(st["uptime_seconds"].is_number_unsigned()) << st.dump();
    std::vector<std::string> keys;
    for (auto it = st.begin(); it != st.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"running", "http_ok", "port", "pid", "uptime_seconds", "port_taken_by"}));
    EXPECT_TRUE(st["port_taken_by"].is_null());

    EXPECT_EQ(r.answer("stop_gateway")["ok"], true);
    EXPECT_EQ(
        r.answer("check_gateway_status", 1)["ok"].dump(),
        ojson({{"running", false},
               {"http_ok", false},
               {"port", w.port},
               {"pid", nullptr},
               {"uptime_seconds", nullptr},
               {"port_taken_by", nullptr}})
            .dump());
    EXPECT_EQ(r.answer("restart_gateway")["ok"], true) << r.answer("restart_gateway").dump();
    EXPECT_EQ(r.answer("check_gateway_status", 2)["ok"]["http_ok"], true);
    EXPECT_EQ(r.answer("stop_gateway", 1)["ok"], true);

    // start (not loaded) → install → start; stop; restart = stop (nothing runs) + start; stop.
    using V = std::vector<std::string>;
    EXPECT_EQ(gateway_calls(w), (std::vector<V>{{"gateway", "start"},
                                                {"gateway", "install"},
                                                {"gateway", "start"},
                                                {"gateway", "stop"},
                                                {"gateway", "stop"},
                                                {"gateway", "start"},
                                                {"gateway", "stop"}}));
    auto k = without_seconds(log_keys(r));
    EXPECT_TRUE(in_order(
        k, {"cli.gateway_starting", "=Gateway service not loaded.", "cli.gateway_service_not_installed",
            "=Installed LaunchAgent ai.vostrelk.gateway (port " + std::to_string(w.port) + ")",
            "cli.gateway_start_success", "=⏱️ [Gateway 启动] 总耗时: Ns (检测 1 次)",
            "cli.gateway_checking_status", "cli.gateway_stopping", "cli.gateway_stopped", "cli.gateway_restarting",
            "cli.gateway_stopping", "cli.gateway_not_running", "cli.gateway_starting", "cli.gateway_start_success"}))
        << testing::PrintToString(k);
    EXPECT_TRUE(std::any_of(k.begin(), k.end(),
                            [](auto& s) { return s.rfind("=⏱️ [Gateway 重启] 总耗时: ", 0) == 0; }));
    // The start prepared the configuration for the local gateway.
    auto cfg = ojson::parse(w.home.read(".vostrelk/vostrelk.json"));
    EXPECT_EQ(cfg["gateway"]["mode"], "local");
    EXPECT_EQ(cfg["gateway"]["controlUi"]["dangerouslyDisableDeviceAuth"], true);
    EXPECT_TRUE(cfg["gateway"]["auth"]["token"].is_string());
    EXPECT_FALSE(GatewayWorld::alive(w.gateway_pid()));
}

// A service that cannot be installed falls back to the direct start; a silent start then
// sends only the direct start's line, and a slow gateway is waited for.
TEST(GatewayControl, InstallFailureFallsBackToDirectStartSilently) {
    GatewayWorld w;
    w.tool.scenario({{"gateway install", {{"stderr", "launchctl: permission denied\n"}, {"exit", 1}}}});
    w.gateway_mode({{"listen_delay_ms", 2600}});
    auto r = run_ipc(w.home, {call("start_gateway", {{"silent", true}}), wait(), call("check_gateway_status")});
    ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump() << r.stderr_text;
    auto logs = r.events("deploy:log");
    ASSERT_GE(logs.size(), 1u);
    EXPECT_EQ(logs[0].dump(),
              R"({"line":"Gateway 进程已在后台启动，等待就绪...","i18n_key":"cli.gateway_started_bg"})");
    EXPECT_EQ(log_keys(r), (std::vector<std::string>{"cli.gateway_started_bg", "cli.gateway_checking_status"}));
    using V = std::vector<std::string>;
    EXPECT_EQ(gateway_calls(w),
              (std::vector<V>{{"gateway", "start"}, {"gateway", "install"}, {"gateway", "--allow-unconfigured"}}));
    // The slow gateway misses the first probe; a later one finds it.
    EXPECT_NE(r.stderr_text.find("attempt=1/7, http_ok=false"), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.answer("check_gateway_status")["ok"]["http_ok"], true);
}

// With the service installed a silent start sends nothing at all.
TEST(GatewayControl, SilentStartOfInstalledServiceSendsNothing) {
    GatewayWorld w;
    std::ofstream(w.tool.state_dir() / "gateway-service.json") << R"({"installed": true})";
    auto r = run_ipc(w.home, {call("start_gateway", {{"silent", true}})});
    EXPECT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump();
    EXPECT_TRUE(r.events("deploy:log").empty()) << testing::PrintToString(log_keys(r));
    EXPECT_EQ(gateway_calls(w), (std::vector<std::vector<std::string>>{{"gateway", "start"}}));
}

// The second service start fails: the direct start follows, with its lines.
TEST(GatewayControl, RetryFailureFallsBackToDirectStart) {
    GatewayWorld w;
    w.tool.scenario({{"gateway start", {{{"stdout", "Service NOT LOADED\n"}}, {{"stderr", "boom\n"}, {"exit", 1}}}}});
    auto r = run_ipc(w.home, {call("start_gateway")});
    ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump();
    EXPECT_TRUE(in_order(log_keys(r),
                         {"cli.gateway_starting", "=Service NOT LOADED", "cli.gateway_service_not_installed",
                          "cli.gateway_service_retry_failed", "cli.gateway_started_bg", "cli.gateway_start_success"}))
        << testing::PrintToString(log_keys(r));
}

// A gateway that never comes up: seven probes, six "not ready" lines, the exact error.
TEST(GatewayControl, NeverAnsweringGatewayFailsAfterSevenProbes) {
    GatewayWorld w;
    w.tool.scenario({{"gateway start", {{"stdout", "Started\n"}}}});
    w.home.runner_args = {"--gateway-probe-ms", "100"};
    auto r = run_ipc(w.home, {call("start_gateway")});
    EXPECT_EQ(r.answer("start_gateway")["err"],
              "Gateway start failed: service not running, check logs or run vostrelk doctor");
    auto k = log_keys(r);
    EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_not_ready"), 6);
    EXPECT_TRUE(in_order(k, {"cli.gateway_starting", "=Started", "cli.gateway_not_ready", "cli.gateway_start_failed"}));
    EXPECT_TRUE(std::any_of(k.begin(), k.end(), [](auto& s) {
        return s.rfind("=⏱️ [Gateway 启动] 失败，总等待: ", 0) == 0;
    })) << testing::PrintToString(k);
    EXPECT_NE(r.stderr_text.find("reason=connection_refused"), std::string::npos);
}

// Our own gateway already on the port: nothing is started again, the start only waits.
TEST(GatewayControl, OwnRunningGatewayIsOnlyWaitedFor) {
    GatewayWorld w;
    auto r = run_ipc(w.home, {call("start_gateway"), wait(), call("start_gateway")});
    ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump() << r.stderr_text;
    EXPECT_EQ(r.answer("start_gateway", 1)["ok"], true) << r.answer("start_gateway", 1).dump();
    const auto calls = gateway_calls(w);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{"gateway", "start"}), 2)
        << "only the first start ran the service (start, install, start)";
    bool waited = false;
    for (const auto& e : r.events("deploy:log"))
        if (e.value("i18n_key", "") == "cli.gateway_already_running") {
            waited = true;
            EXPECT_EQ(e["i18n_params"]["pid"], w.gateway_pid());
        }
    EXPECT_TRUE(waited) << testing::PrintToString(log_keys(r));
}

// Another program answering HTTP on the port is never taken for our gateway: the status says
// the port is taken (not running, no uptime of its own), start and restart fail naming the
// port and the program without touching the configuration, stop does not claim to have stopped
// anything, and the program is left running. Once as a listener the process table shows
// (a node server started in this home), once as one it does not (a peer in this test process).
TEST(GatewayControl, AnotherProgramOnThePortIsNeverOurGateway) {
    struct Case {
        const char* name;
        bool in_scope;
    };
    for (const Case c : {Case{"node server", true}, Case{"peer of this test", false}}) {
        SCOPED_TRACE(c.name);
        GatewayWorld w;
        std::optional<testing_support::HttpPeer> peer;
        int holder = 0;
        std::string holder_name;
        if (c.in_scope) {
            holder = w.start_process({testing_support::FakeTool::machine_node(), "-e",
                                      "require('http').createServer((q, s) => s.end('not a gateway')).listen(" +
                                          std::to_string(w.port) + ", '127.0.0.1')"});
            for (int i = 0; i < 250 && !testing_support::port_open(w.port); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::ifstream comm("/proc/" + std::to_string(holder) + "/comm");
            std::getline(comm, holder_name);
        } else {
            peer.emplace();
            peer->route("/", testing_support::PeerReply{.body = "not a gateway"});
            holder = ::getpid();
            w.home.write(".vostrelk/vostrelk.json", ojson{{"gateway", {{"port", peer->port()}}}}.dump(2));
        }
        const int port = c.in_scope ? w.port : peer->port();
        const std::string cfg = w.home.read(".vostrelk/vostrelk.json");
        const std::string who =
            holder_name.empty() ? "PID " + std::to_string(holder) : holder_name + " (PID " + std::to_string(holder) + ")";
        const std::string taken = "port " + std::to_string(port) + " is held by another program: " + who;

        auto r = run_ipc(w.home, {call("check_gateway_status"), wait(), call("start_gateway"), wait(),
                                  call("start_gateway", {{"silent", true}}), wait(), call("stop_gateway"), wait(),
                                  call("restart_gateway")});
        const ojson want_taken_by = {{"pid", holder}, {"name", holder_name}};
        EXPECT_EQ(r.answer("check_gateway_status")["ok"].dump(),
                  ojson({{"running", false},
                         {"http_ok", false},
                         {"port", port},
                         {"pid", holder},
                         {"uptime_seconds", nullptr},
                         {"port_taken_by", want_taken_by}})
                      .dump());
        EXPECT_EQ(r.answer("start_gateway")["err"], taken) << r.answer("start_gateway").dump();
        EXPECT_EQ(r.answer("start_gateway", 1)["err"], taken);
        EXPECT_EQ(r.answer("stop_gateway")["err"], "Gateway stop failed: " + taken);
        EXPECT_EQ(r.answer("restart_gateway")["err"], "Gateway stop failed: " + taken);
        // Only the stop and the restart's stop reached the tool; nothing prepared a start.
        EXPECT_EQ(gateway_calls(w), (std::vector<std::vector<std::string>>{{"gateway", "stop"}, {"gateway", "stop"}}));
        EXPECT_EQ(w.home.read(".vostrelk/vostrelk.json"), cfg);
        auto k = log_keys(r);
        // The start, the stop and the restart's stop: not the silent start, nor a start after the failed stop.
        EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_port_taken"), 3);
        EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_stopped"), 0);
        EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_start_success"), 0);
        for (const auto& e : r.events("deploy:log"))
            if (e.value("i18n_key", "") == "cli.gateway_port_taken") {
                EXPECT_EQ(e["line"], "Gateway 端口 " + std::to_string(port) + " 已被其他程序占用：" + who);
                EXPECT_EQ(e["i18n_params"].dump(), ojson({{"port", port}, {"holder", who}}).dump());
            }
        if (c.in_scope) EXPECT_TRUE(GatewayWorld::alive(holder));
        else EXPECT_TRUE(peer->requests("/").empty()) << "its answer was never asked for";
    }
}

// Our gateway holds the port but does not answer yet (starting, or busy): it runs, without an
// HTTP answer, with its pid and uptime.
TEST(GatewayControl, StatusOfOwnGatewayThatDoesNotAnswerYet) {
    GatewayWorld w;
    w.gateway_mode({{"no_answer", true}});
    const auto entry = w.tool.default_root() / "tools/vostrelk/node_modules/vostrelk/vostrelk.mjs";
    const int gw = w.start_process({testing_support::FakeTool::machine_node(), entry.string(), "gateway",
                                    "--allow-unconfigured"});
    for (int i = 0; i < 250 && !testing_support::port_open(w.port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto r = run_ipc(w.home, {call("check_gateway_status")});
    auto st = r.answer("check_gateway_status")["ok"];
    EXPECT_EQ(st["running"], true) << st.dump();
    EXPECT_EQ(st["http_ok"], false);
    EXPECT_EQ(st["pid"], gw);
    EXPECT_TRUE(st["uptime_seconds"].is_number_unsigned()) << st.dump();
    EXPECT_TRUE(st["port_taken_by"].is_null());
    EXPECT_NE(r.stderr_text.find("视为运行中"), std::string::npos);
}

// The tool's stop answers success while its gateway keeps listening: the stop fails, and says
// so; the gateway keeps running.
TEST(GatewayControl, StopThatDidNotStopIsAnError) {
    GatewayWorld w;
    w.tool.scenario({{"gateway stop", {{"stdout", "Stopped.\n"}}}});
    w.home.runner_args = {"--gateway-stop-confirm-ms", "1000"};
    auto r = run_ipc(w.home, {call("start_gateway"), wait(), call("stop_gateway"), wait(), call("check_gateway_status")});
    ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump() << r.stderr_text;
    const std::string still =
        "the gateway still listens on port " + std::to_string(w.port) + " (PID " + std::to_string(w.gateway_pid()) + ")";
    EXPECT_EQ(r.answer("stop_gateway")["err"], "Gateway stop failed: " + still) << r.answer("stop_gateway").dump();
    auto k = log_keys(r);
    EXPECT_TRUE(in_order(k, {"cli.gateway_stopping", "=Stopped.", "cli.gateway_stop_failed"})) << testing::PrintToString(k);
    EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_stopped"), 0);
    EXPECT_EQ(r.answer("check_gateway_status")["ok"]["running"], true);
    EXPECT_TRUE(GatewayWorld::alive(w.gateway_pid()));
}

// The stop sub-command fails while our gateway still holds the port: the stop fails with the
// cleaned output, and the gateway is left alone.
TEST(GatewayControl, StopFailsWhileThePortIsBusy) {
    GatewayWorld w;
    w.tool.scenario({{"gateway stop", {{"stderr", "\u001b[31mcannot stop\u001b[0m\n"}, {"exit", 1}}}});
    auto r = run_ipc(w.home, {call("start_gateway"), wait(), call("stop_gateway")});
    ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump() << r.stderr_text;
    EXPECT_EQ(r.answer("stop_gateway")["err"], "Gateway stop failed: cannot stop") << r.answer("stop_gateway").dump();
    EXPECT_TRUE(in_order(log_keys(r), {"cli.gateway_stopping", "=cannot stop", "cli.gateway_stop_failed"}));
    EXPECT_TRUE(GatewayWorld::alive(w.gateway_pid()));
}

// A restart whose stop fails does not claim a restart: the running gateway would only be found
// again by the start. It answers the stop's cause, starts nothing, and the gateway that kept
// running is the one from before.
TEST(GatewayControl, RestartWhoseStopFailsIsAnError) {
    struct Case {
        const char* name;
        ojson stop;
        std::string cause;  // after "Gateway stop failed: "; empty: the still-listening text
    };
    const std::vector<Case> cases{
        {"stop says stopped, gateway still listens", {{"stdout", "Stopped.\n"}}, ""},
        {"stop errs while the gateway listens", {{"stderr", "cannot stop\n"}, {"exit", 1}}, "cannot stop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayWorld w;
        w.tool.scenario({{"gateway stop", c.stop}});
        w.home.runner_args = {"--gateway-stop-confirm-ms", "1000"};
        auto r = run_ipc(w.home, {call("start_gateway"), wait(), call("restart_gateway")});
        ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump() << r.stderr_text;
        const int pid = w.gateway_pid();
        const std::string cause = c.cause.empty() ? "the gateway still listens on port " + std::to_string(w.port) +
                                                        " (PID " + std::to_string(pid) + ")"
                                                  : c.cause;
        EXPECT_EQ(r.answer("restart_gateway")["err"], "Gateway stop failed: " + cause)
            << r.answer("restart_gateway").dump();
        using V = std::vector<std::string>;
        EXPECT_EQ(gateway_calls(w), (std::vector<V>{{"gateway", "start"},
                                                    {"gateway", "install"},
                                                    {"gateway", "start"},
                                                    {"gateway", "stop"}}));
        auto k = without_seconds(log_keys(r));
        EXPECT_TRUE(in_order(k, {"cli.gateway_restarting", "cli.gateway_stopping", "cli.gateway_stop_failed",
                                 "=⏱️ [Gateway 重启] 总耗时: Ns"}))
            << testing::PrintToString(k);
        EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_starting"), 1) << "only the first start";
        EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_start_success"), 1);
        EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_already_running"), 0);
        EXPECT_EQ(w.gateway_pid(), pid);
        EXPECT_TRUE(GatewayWorld::alive(pid));
    }
}

// No Node.js to run the tool with: the sub-command cannot run at all.
TEST(GatewayControl, ToolThatCannotRun) {
    GatewayWorld w;
    std::filesystem::remove_all(w.home.home() / "revirizirer");
    w.home.vars["PATH"] = std::string(VK_FAKES_DIR) + "/bin";
    auto r = run_ipc(
        w.home, {call("start_gateway"), wait(), call("stop_gateway"), wait(), call("start_gateway", {{"silent", 1}})});
    EXPECT_EQ(r.answer("start_gateway")["err"], "Failed to execute vostrelk gateway start");
    EXPECT_EQ(r.answer("stop_gateway")["err"], "Failed to execute gateway stop");
    EXPECT_EQ(r.answer("start_gateway", 1)["err"],
              "invalid args `silent` for command `start_gateway`: invalid type: integer `1`, expected a boolean");
}

}  // namespace
