// Starting, watching and stopping the stand-in tool's gateway through ipc-runner.
#include "commands/cli/gateway_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "gateway_world.h"
#include "http_peer.h"

using testing_support::call;
using testing_support::GatewayWorld;
using testing_support::in_order;
using testing_support::log_keys;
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
    EXPECT_EQ(r.answer("check_gateway_status", 1)["ok"].dump(), json({{"running", false},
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
    EXPECT_TRUE(
        in_order(k, {"cli.gateway_starting", "=Gateway service not loaded.", "cli.gateway_service_not_installed",
                     "=Installed LaunchAgent ai.vostrelk.gateway (port " + std::to_string(w.port) + ")",
                     "cli.gateway_start_success", "cli.gateway_start_time", "cli.gateway_checking_status",
                     "cli.gateway_stopping", "cli.gateway_stopped", "cli.gateway_restarting", "cli.gateway_stopping",
                     "cli.gateway_not_running", "cli.gateway_starting", "cli.gateway_start_success"}))
        << testing::PrintToString(k);
    EXPECT_TRUE(std::any_of(k.begin(), k.end(), [](auto& s) { return s == "cli.gateway_restart_time"; }));
    // The start prepared the configuration for the local gateway.
    auto cfg = json::parse(w.home.read(".vostrelk/vostrelk.json"));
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
    EXPECT_TRUE(std::any_of(k.begin(), k.end(), [](auto& s) { return s == "cli.gateway_start_wait_failed"; }))
        << testing::PrintToString(k);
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

// The calls that reached the tool, without the status queries that ask it for its gateway.
std::vector<std::vector<std::string>> acting_calls(const GatewayWorld& w) {
    auto all = gateway_calls(w);
    std::erase(all, std::vector<std::string>{"gateway", "status"});
    return all;
}

// Listeners on the gateway port that are not our gateway, however much their command line,
// folder or Node.js says so, and whether or not this user can see them: the status says the
// port is taken (not running, no uptime of its own), start and restart fail naming the port and
// the program without touching the configuration, stop does not claim to have stopped anything,
// the uninstall names it and leaves it running, and it keeps running throughout.
TEST(GatewayControl, AnotherProgramOnThePortIsNeverOurGateway) {
    enum class Kind { process, test_peer, unlisted };
    struct Case {
        const char* name;
        Kind kind;
        bool deployed_node;             // run by the deployed Node.js rather than the machine's
        std::vector<std::string> tail;  // arguments after the server's script
    };
    const std::string unseen = "其他用户的程序（进程不可见）";
    const std::vector<Case> cases{
        {"a plain node server", Kind::process, false, {}},
        {"a static server of a folder named after the tool", Kind::process, false, {"{home}/projects/vostrelk-notes"}},
        {"a tunnel to another machine's gateway",
         Kind::process,
         false,
         {"-L", "{port}:vostrelk-gw.lan:18789", "vostrelk"}},
        {"the deployed Node.js running another script", Kind::process, true, {}},
        {"the deployed Node.js given the tool's entry as a mere argument", Kind::process, true, {"{entry}", "gateway"}},
        {"a peer this user's process table does not show", Kind::test_peer, false, {}},
        {"a listener the socket listing does not name", Kind::unlisted, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayWorld w;
        const auto entry = w.tool.default_root() / "tools/vostrelk/node_modules/vostrelk/vostrelk.mjs";
        const auto deployed_node = w.tool.default_root() / "tools/node-v22.14.0-darwin-x64/bin/node";
        std::optional<testing_support::HttpPeer> peer;
        std::optional<int> holder;
        std::string holder_name;
        if (c.kind == Kind::test_peer) {
            peer.emplace();
            peer->route("/", testing_support::PeerReply{.body = "not a gateway"});
            holder = ::getpid();
            w.home.write(".vostrelk/vostrelk.json", json{{"gateway", {{"port", peer->port()}}}}.dump(2));
        } else {
            std::vector<std::string> argv{
                c.deployed_node ? deployed_node.string() : testing_support::FakeTool::machine_node(), "-e",
                "require('http').createServer((q, s) => s.end('not a gateway')).listen(" + std::to_string(w.port) +
                    ", '127.0.0.1')"};
            if (!c.tail.empty()) argv.push_back("--");  // the rest is the script's, not Node.js's
            for (auto t : c.tail) {
                for (auto [k, v] : {std::pair<std::string, std::string>{"{home}", w.home.home().string()},
                                    {"{port}", std::to_string(w.port)},
                                    {"{entry}", entry.string()}})
                    if (auto at = t.find(k); at != std::string::npos) t.replace(at, k.size(), v);
                argv.push_back(t);
            }
            const int pid = w.start_process(argv);
            for (int i = 0; i < 250 && !testing_support::port_open(w.port); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (c.kind == Kind::process) {
                holder = pid;
                std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                std::getline(comm, holder_name);
            } else {
                // A socket listing that names nobody, as it does for another user's socket.
                const auto bin = w.home.root() / "blind-lsof";
                std::filesystem::create_directories(bin);
                std::ofstream(bin / "lsof") << "#!/bin/sh\nexit 1\n";
                std::filesystem::permissions(bin / "lsof", std::filesystem::perms::owner_all);
                w.home.path_prefix.push_back(bin.string());
            }
        }
        const int port = c.kind == Kind::test_peer ? peer->port() : w.port;
        const std::string cfg = w.home.read(".vostrelk/vostrelk.json");
        const std::string who = !holder               ? unseen
                                : holder_name.empty() ? "PID " + std::to_string(*holder)
                                                      : holder_name + " (PID " + std::to_string(*holder) + ")";
        const std::string taken = "port " + std::to_string(port) + " is held by another program: " + who;

        auto r = run_ipc(w.home, {call("check_gateway_status"), wait(), call("start_gateway"), wait(),
                                  call("start_gateway", {{"silent", true}}), wait(), call("stop_gateway"), wait(),
                                  call("restart_gateway")});
        EXPECT_EQ(w.home.read(".vostrelk/vostrelk.json"), cfg);
        const auto removal = run_ipc(w.home, {call("cleanup_vostrelk")});
        const json want_taken_by = {{"pid", holder ? json(*holder) : json(nullptr)},
                                    {"name", holder ? holder_name : unseen}};
        EXPECT_EQ(r.answer("check_gateway_status")["ok"].dump(), json({{"running", false},
                                                                       {"http_ok", false},
                                                                       {"port", port},
                                                                       {"pid", holder ? json(*holder) : json(nullptr)},
                                                                       {"uptime_seconds", nullptr},
                                                                       {"port_taken_by", want_taken_by}})
                                                                     .dump());
        EXPECT_EQ(r.answer("start_gateway")["err"], taken) << r.answer("start_gateway").dump();
        EXPECT_EQ(r.answer("start_gateway", 1)["err"], taken);
        EXPECT_EQ(r.answer("stop_gateway")["err"], "Gateway stop failed: " + taken);
        EXPECT_EQ(r.answer("restart_gateway")["err"], "Gateway stop failed: " + taken);
        // Only the stop and the restart's stop acted through the tool; nothing prepared a start.
        EXPECT_EQ(acting_calls(w), (std::vector<std::vector<std::string>>{{"gateway", "stop"}, {"gateway", "stop"}}));
        auto k = log_keys(r);
        // The start, the stop and the restart's stop: not the silent start, nor a start after the failed stop.
        EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_port_taken"), 3);
        EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_stopped"), 0);
        EXPECT_EQ(std::count(k.begin(), k.end(), "cli.gateway_start_success"), 0);
        for (const auto& e : r.events("deploy:log"))
            if (e.value("i18n_key", "") == "cli.gateway_port_taken") {
                EXPECT_EQ(e["line"], "Gateway 端口 " + std::to_string(port) + " 已被其他程序占用：" + who);
                EXPECT_EQ(e["i18n_params"].dump(), json({{"port", port}, {"holder", who}}).dump());
            }
        const auto removal_keys = log_keys(removal);
        EXPECT_EQ(std::count(removal_keys.begin(), removal_keys.end(), "cleanup.gateway_killed"), 0);
        bool named_by_cleanup = false;
        for (const auto& e : removal.events("deploy:log")) {
            if (e.value("i18n_key", "") == "cleanup.gateway_not_ours") {
                named_by_cleanup = true;
                EXPECT_EQ(e["line"], "  ! 端口 " + std::to_string(port) + " 被其他程序占用：" + who + "，未终止");
            }
        }
        EXPECT_TRUE(named_by_cleanup) << testing::PrintToString(removal_keys);
        if (c.kind == Kind::test_peer) {
            EXPECT_TRUE(peer->requests("/").empty()) << "its answer was never asked for";
        } else {
            EXPECT_TRUE(testing_support::port_open(w.port)) << "the program was left running";
        }
        if (c.kind == Kind::process) {
            EXPECT_TRUE(GatewayWorld::alive(*holder));
        }
    }
}

// Our gateway started and seen by a status, then the port in its configuration changed by hand.
std::vector<json> started_then_port_moved(const GatewayWorld& w, std::uint16_t other) {
    const auto cfg = (w.home.home() / ".vostrelk" / "vostrelk.json").string();
    return {call("start_gateway"),
            wait(),
            call("check_gateway_status"),
            wait(),
            {{"write", cfg}, {"content", json{{"gateway", {{"port", other}}}}.dump(2)}}};
}

// Every road asks who is on the gateway's port and gets the same answer: our gateway, another
// program speaking plain TCP or HTTP (even one showing a page like the gateway's), or nobody.
// Each cell gives what the road answered and what is on the port afterwards.
TEST(GatewayControl, EveryRoadTakesTheSameViewOfThePort) {
    enum On { ours, tcp_service, web_server, nobody };
    const char* const on_name[] = {"our gateway", "a TCP service", "a web server", "nothing"};
    const char* const gateway_page = "<!doctype html><title>Vostrelk Gateway</title><h1>Vostrelk Gateway</h1>";
    const auto outcome = [](const json& answer) -> std::string {
        if (answer.contains("ok")) return "ok";
        const std::string e = answer.value("err", answer.dump());
        return e.find("is held by another program") != std::string::npos ? "taken" : e;
    };
    const auto ipc = [&](GatewayWorld& w, const char* cmd) {
        return outcome(run_ipc(w.home, {call(cmd)}).answer(cmd));
    };
    using Run = std::function<std::string(GatewayWorld&)>;
    struct Road {
        const char* name;
        Run run;
        std::array<const char*, 4> want;  // by On
    };
    const std::vector<Road> roads{
        {"status",
         [](GatewayWorld& w) {
             const auto st = run_ipc(w.home, {call("check_gateway_status")}).answer("check_gateway_status")["ok"];
             return std::string(st["running"] == true           ? "running"
                                : st["port_taken_by"].is_null() ? "stopped"
                                                                : "taken");
         },
         {"running | ours", "taken | other", "taken | other", "stopped | free"}},
        {"start",
         [&](GatewayWorld& w) { return ipc(w, "start_gateway"); },
         {"ok | ours", "taken | other", "taken | other", "ok | ours"}},
        {"stop",
         [&](GatewayWorld& w) { return ipc(w, "stop_gateway"); },
         {"ok | free", "taken | other", "taken | other", "ok | free"}},
        {"restart",
         [&](GatewayWorld& w) { return ipc(w, "restart_gateway"); },
         {"ok | ours", "taken | other", "taken | other", "ok | ours"}},
        // The upgrade replaces nothing while this says our gateway still runs the tool.
        {"the upgrade's check",
         [](GatewayWorld& w) {
             w.home.apply_to_process();
             return std::string(commands::cli::our_gateway_holds_port() ? "held" : "not held");
         },
         {"held | ours", "not held | other", "not held | other", "not held | free"}},
        {"uninstall",
         [](GatewayWorld& w) {
             const auto k = log_keys(run_ipc(w.home, {call("cleanup_vostrelk")}));
             const auto has = [&](const char* key) { return std::find(k.begin(), k.end(), key) != k.end(); };
             return std::string(has("cleanup.gateway_killed")     ? "killed"
                                : has("cleanup.gateway_not_ours") ? "spared"
                                                                  : "none");
         },
         {"killed | free", "spared | other", "spared | other", "none | free"}},
    };
    for (const auto& road : roads) {
        for (const On on : {ours, tcp_service, web_server, nobody}) {
            SCOPED_TRACE(std::string(road.name) + " with " + on_name[on] + " on the port");
            GatewayWorld w;
            const std::string port = std::to_string(w.port);
            const auto entry = w.tool.default_root() / "tools/vostrelk/node_modules/vostrelk/vostrelk.mjs";
            const std::string node = testing_support::FakeTool::machine_node();
            if (on == ours)
                w.start_process({node, entry.string(), "gateway", "--allow-unconfigured"});
            else if (on == tcp_service)
                w.start_process({node, "-e",
                                 "require('net').createServer((s) => s.on('error', () => "
                                 "{}).end('SSH-2.0-OpenSSH_9.6\\r\\n')).listen(" +
                                     port + ", '127.0.0.1')"});
            else if (on == web_server)
                w.start_process({node, "-e",
                                 "require('http').createServer((q, s) => s.end('" + std::string(gateway_page) +
                                     "')).listen(" + port + ", '127.0.0.1')"});
            for (int i = 0; on != nobody && i < 250 && !testing_support::port_open(w.port); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string got = road.run(w);
            const bool ours_runs = w.gateway_pid() != 0 && GatewayWorld::alive(w.gateway_pid());
            const std::string after = !testing_support::port_open(w.port) ? "free" : ours_runs ? "ours" : "other";
            EXPECT_EQ(got + " | " + after, road.want[on]);
        }
    }
}

// The configuration was changed by hand while our gateway runs: a stop looks at the port the
// gateway holds, not at the one the file names now, where nothing listens.
TEST(GatewayControl, StopLooksWhereTheGatewayRuns) {
    struct Case {
        const char* name;
        std::optional<json> stop;  // the tool's answer to "gateway stop"; nothing: it stops the gateway
        bool stops;
    };
    const std::vector<Case> cases{
        {"the tool stops it", std::nullopt, true},
        {"the tool says stopped and it keeps running", json{{"stdout", "Stopped.\n"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayWorld w;
        if (c.stop) w.tool.scenario({{"gateway stop", *c.stop}});
        w.home.runner_args = {"--gateway-stop-confirm-ms", "1000"};
        auto steps = started_then_port_moved(w, testing_support::free_port());
        steps.push_back(call("stop_gateway"));
        auto r = run_ipc(w.home, steps);
        ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump() << r.stderr_text;
        const int pid = w.gateway_pid();
        if (c.stops) {
            EXPECT_EQ(r.answer("stop_gateway")["ok"], true) << r.answer("stop_gateway").dump();
            EXPECT_FALSE(testing_support::port_open(w.port));
        } else {
            EXPECT_EQ(r.answer("stop_gateway")["err"], "Gateway stop failed: the gateway still listens on port " +
                                                           std::to_string(w.port) + " (PID " + std::to_string(pid) +
                                                           ")")
                << r.answer("stop_gateway").dump();
            EXPECT_TRUE(GatewayWorld::alive(pid));
        }
    }
}

// Our gateway is known by what runs it, whichever form the service gives it: the deployed
// Node.js running the tool's entry with its gateway command, or a process the tool itself
// reports as its gateway. Each is shown running with its pid and uptime and is stopped.
TEST(GatewayControl, OurGatewayIsKnownByWhatRunsIt) {
    for (const char* daemon : {"entry", "script"}) {
        SCOPED_TRACE(daemon);
        GatewayWorld w;
        w.gateway_mode({{"daemon", daemon}});
        auto r = run_ipc(w.home, {call("start_gateway"), wait(), call("check_gateway_status"), wait(),
                                  call("start_gateway"), wait(), call("stop_gateway")});
        ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump() << r.stderr_text;
        const auto st = r.answer("check_gateway_status")["ok"];
        EXPECT_EQ(st["running"], true) << st.dump();
        EXPECT_TRUE(st["uptime_seconds"].is_number_unsigned()) << st.dump();
        EXPECT_TRUE(st["port_taken_by"].is_null()) << st.dump();
        EXPECT_EQ(r.answer("start_gateway", 1)["ok"], true) << "the running gateway is waited for";
        // The second start found that same process as ours on the port.
        std::vector<json> waited;
        for (const auto& e : r.events("deploy:log"))
            if (e.value("i18n_key", "") == "cli.gateway_already_running") waited.push_back(e["i18n_params"]["pid"]);
        EXPECT_EQ(waited, std::vector<json>{st["pid"]}) << st.dump();
        EXPECT_EQ(r.answer("stop_gateway")["ok"], true) << r.answer("stop_gateway").dump();
        EXPECT_FALSE(testing_support::port_open(w.port));
    }
}

// The configuration changed from outside while the gateway runs: it is shown running on the port
// it holds, with the change said, and a start neither waits on the new port nor starts a second
// gateway; a restart moves it. An unreadable or missing configuration is an error, never the
// default port taken for the user's, and a start does not write a new file in its place.
TEST(GatewayControl, ConfigurationChangedFromOutside) {
    struct Case {
        const char* name;
        bool running;
        std::optional<std::string> content;  // the file's new content; nothing: removed
    };
    const std::uint16_t other = testing_support::free_port();
    const std::vector<Case> cases{
        {"the port changed by hand", true, json{{"gateway", {{"port", other}}}}.dump(2)},
        {"the file damaged", true, std::string("{")},
        {"the file deleted", true, std::nullopt},
        {"the file deleted with nothing running", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayWorld w;
        const auto cfg = (w.home.home() / ".vostrelk" / "vostrelk.json").string();
        json edit{{"write", cfg}};
        if (c.content) edit["content"] = *c.content;
        std::vector<json> steps;
        if (c.running) steps = {call("start_gateway"), wait(), call("check_gateway_status"), wait()};
        for (const auto& s : {edit, call("check_gateway_status"), wait(), call("start_gateway"), wait()})
            steps.push_back(s);
        auto r = run_ipc(w.home, steps);
        if (c.running) {
            ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump();
        }
        const int n = c.running ? 1 : 0;
        const auto st = r.answer("check_gateway_status", n)["ok"];
        const auto started = r.answer("start_gateway", n);
        const bool readable = c.content && *c.content != "{";
        EXPECT_EQ(st["running"], c.running) << st.dump();
        if (c.running) {
            EXPECT_EQ(st["port"], w.port) << st.dump();
            EXPECT_EQ(st["pid"], w.gateway_pid()) << st.dump();
            EXPECT_EQ(started["ok"], true) << started.dump();
            EXPECT_TRUE(testing_support::port_open(w.port));
        } else {
            EXPECT_EQ(started["err"].get<std::string>().rfind("Gateway config unreadable: Failed to read ", 0), 0u)
                << started.dump();
        }
        if (readable) {
            EXPECT_EQ(st["configured_port"], other) << st.dump();
            EXPECT_FALSE(st.contains("config_error")) << st.dump();
        } else {
            EXPECT_TRUE(st["config_error"].is_string()) << st.dump();
            EXPECT_FALSE(st.contains("configured_port")) << st.dump();
        }
        // Nothing was started on the port the file names now, nor a file written in place of the user's.
        EXPECT_FALSE(testing_support::port_open(other));
        if (c.content) {
            EXPECT_EQ(w.home.read(".vostrelk/vostrelk.json"), *c.content);
        } else
            EXPECT_FALSE(std::filesystem::exists(cfg));
        const auto calls = gateway_calls(w);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{"gateway", "start"}),
                  c.running ? 2 : 0)
            << "only the first start ran the service (start, install, start)";
        auto k = log_keys(r);
        EXPECT_EQ(std::count(k.begin(), k.end(),
                             readable    ? "cli.gateway_port_changed"
                             : c.running ? "cli.gateway_running_config_unreadable"
                                         : "cli.gateway_config_unreadable"),
                  1)
            << testing::PrintToString(k);
    }
}

// A restart after the port changed by hand moves the gateway to the port the file names now.
TEST(GatewayControl, RestartMovesTheGatewayToTheChangedPort) {
    GatewayWorld w;
    const std::uint16_t other = testing_support::free_port();
    auto steps = started_then_port_moved(w, other);
    for (const auto& step :
         std::vector<json>{call("restart_gateway"), wait(), call("check_gateway_status"), wait(), call("stop_gateway")})
        steps.push_back(step);
    auto r = run_ipc(w.home, steps);
    ASSERT_EQ(r.answer("restart_gateway")["ok"], true) << r.answer("restart_gateway").dump();
    const auto st = r.answer("check_gateway_status", 1)["ok"];
    EXPECT_EQ(st["running"], true) << st.dump();
    EXPECT_EQ(st["port"], other) << st.dump();
    EXPECT_FALSE(st.contains("configured_port")) << st.dump();
    EXPECT_FALSE(testing_support::port_open(w.port));
}

// Our gateway holds the port but does not answer yet (starting, or busy): it runs, without an
// HTTP answer, with its pid and uptime.
TEST(GatewayControl, StatusOfOwnGatewayThatDoesNotAnswerYet) {
    GatewayWorld w;
    w.gateway_mode({{"no_answer", true}});
    const auto entry = w.tool.default_root() / "tools/vostrelk/node_modules/vostrelk/vostrelk.mjs";
    const int gw =
        w.start_process({testing_support::FakeTool::machine_node(), entry.string(), "gateway", "--allow-unconfigured"});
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
    auto r =
        run_ipc(w.home, {call("start_gateway"), wait(), call("stop_gateway"), wait(), call("check_gateway_status")});
    ASSERT_EQ(r.answer("start_gateway")["ok"], true) << r.answer("start_gateway").dump() << r.stderr_text;
    const std::string still = "the gateway still listens on port " + std::to_string(w.port) + " (PID " +
                              std::to_string(w.gateway_pid()) + ")";
    EXPECT_EQ(r.answer("stop_gateway")["err"], "Gateway stop failed: " + still) << r.answer("stop_gateway").dump();
    auto k = log_keys(r);
    EXPECT_TRUE(in_order(k, {"cli.gateway_stopping", "=Stopped.", "cli.gateway_stop_failed"}))
        << testing::PrintToString(k);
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
        json stop;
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
        EXPECT_EQ(
            gateway_calls(w),
            (std::vector<V>{{"gateway", "start"}, {"gateway", "install"}, {"gateway", "start"}, {"gateway", "stop"}}));
        auto k = without_seconds(log_keys(r));
        EXPECT_TRUE(in_order(k, {"cli.gateway_restarting", "cli.gateway_stopping", "cli.gateway_stop_failed",
                                 "cli.gateway_restart_time"}))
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
