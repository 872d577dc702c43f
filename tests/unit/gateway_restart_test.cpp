// The start's fixed waits, shortened in-process, for the paths that would otherwise
// take the whole readiness schedule.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/cli/gateway_control.h"
#include "commands/cli/gateway_status.h"
#include "gateway_world.h"
#include "platform/services.h"
#include "recording_app.h"

namespace cli = commands::cli;
using testing_support::GatewayWorld;

namespace {

class ShortWaits : public ::testing::Test {
protected:
    void SetUp() override {
        saved_timings = cli::start_timings();
        saved_limits = cli::probe_limits();
        saved_tools = platform::service_tools();
        cli::start_timings().readiness.assign(7, std::chrono::milliseconds(10));
        cli::start_timings().restart_pause = std::chrono::milliseconds(10);
        cli::probe_limits().http_total = std::chrono::milliseconds(300);
        w.home.apply_to_process();
    }
    void TearDown() override {
        cli::start_timings() = saved_timings;
        cli::probe_limits() = saved_limits;
        platform::service_tools() = saved_tools;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& e : app.events("deploy:log"))
            out.push_back(e.payload.contains("i18n_key") ? e.payload["i18n_key"].get<std::string>()
                                                         : "=" + e.payload["line"].get<std::string>());
        return out;
    }
    GatewayWorld w;
    testing_support::RecordingApp app;
    cli::StartTimings saved_timings;
    cli::ProbeLimits saved_limits;
    platform::ServiceTools saved_tools;
};

// The gateway refuses to come up: the restart answers the start's error and still times itself.
TEST_F(ShortWaits, RestartReportsTheStartsErrorAndItsTime) {
    w.gateway_mode({{"refuse", true}});
    std::ofstream(w.tool.state_dir() / "gateway-service.json") << R"({"installed": true})";
    auto r = cli::restart_gateway(app, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Gateway start failed: service not running, check logs or run vostrelk doctor");
    auto l = lines();
    EXPECT_TRUE(
        testing_support::in_order(l, {"cli.gateway_restarting", "cli.gateway_stopping", "cli.gateway_not_running",
                                      "cli.gateway_starting", "cli.gateway_start_failed"}))
        << testing::PrintToString(l);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "cli.gateway_restart_time");
}

// A gateway that accepts and never answers: every probe runs into its limit, and the
// start gives up after the seventh.
TEST_F(ShortWaits, SilentGatewayNeverCountsAsStarted) {
    w.gateway_mode({{"no_answer", true}});
    cli::start_timings().readiness[0] = std::chrono::milliseconds(600);  // long enough for it to listen
    auto r = cli::start_gateway(app, std::nullopt, false);
    ASSERT_FALSE(r);
    auto l = lines();
    EXPECT_EQ(std::count(l.begin(), l.end(), "cli.gateway_not_ready"), 6);
    EXPECT_TRUE(testing_support::port_open(w.port));
    // The gateway itself still holds the port: the status calls it running without HTTP.
    auto st = cli::check_gateway_status(app);
    EXPECT_TRUE(st.running);
    EXPECT_FALSE(st.http_ok);
    EXPECT_EQ(st.pid, static_cast<std::uint32_t>(w.gateway_pid()));
}

// A gateway that stays the same process is looked up once: later checks run neither the socket
// listing nor the process listing and count its uptime on. One that went away, or was replaced
// by another process on the same port, is looked up afresh.
TEST_F(ShortWaits, StatusListsProcessesOnlyWhenTheGatewayChanged) {
    auto counting = [&](const std::string& name) {
        const auto script = w.home.root() / ("counting-" + name);
        std::ofstream(script) << "#!/bin/sh\necho run >> '" << (w.home.root() / (name + ".runs")).string() << "'\nexec "
                              << name << " \"$@\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script.string();
    };
    platform::service_tools().lsof = counting("lsof");
    platform::service_tools().ps = counting("ps");
    auto runs = [&](const std::string& name) {
        std::ifstream in(w.home.root() / (name + ".runs"));
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    const auto entry = w.tool.default_root() / "tools/vostrelk/node_modules/vostrelk/vostrelk.mjs";
    auto start = [&] {
        const int pid = w.start_process(
            {testing_support::FakeTool::machine_node(), entry.string(), "gateway", "--allow-unconfigured"});
        for (int i = 0; i < 250 && !testing_support::port_open(w.port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return static_cast<std::uint32_t>(pid);
    };

    const auto first = start();
    const auto a = cli::check_gateway_status(app);
    EXPECT_TRUE(a.running && a.http_ok);
    EXPECT_EQ(a.pid, first);
    ASSERT_TRUE(a.uptime_seconds);
    for (int i = 0; i < 2; ++i) {
        const auto b = cli::check_gateway_status(app);
        EXPECT_EQ(b.to_json()["pid"], first);
        EXPECT_TRUE(b.running && b.http_ok);
        ASSERT_TRUE(b.uptime_seconds);
        EXPECT_GE(*b.uptime_seconds, *a.uptime_seconds);
    }
    EXPECT_EQ(runs("lsof"), 1);
    EXPECT_EQ(runs("ps"), 1);
    EXPECT_EQ(app.events("deploy:log").size(), 3u) << "every check still says it checks";

    ::kill(static_cast<pid_t>(first), SIGKILL);
    for (int i = 0; i < 250 && testing_support::port_open(w.port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto gone = cli::check_gateway_status(app);
    EXPECT_FALSE(gone.running);
    EXPECT_FALSE(gone.pid);
    EXPECT_EQ(runs("lsof"), 2);

    const auto second = start();
    ASSERT_NE(second, first);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(cli::check_gateway_status(app).pid, second);
    EXPECT_EQ(runs("lsof"), 3);
    EXPECT_EQ(runs("ps"), 2);
}

}  // namespace
