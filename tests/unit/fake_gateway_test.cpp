// The stand-in tool's gateway process in its modes, seen through the status check
// with short probe limits.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "commands/cli/gateway_status.h"
#include "core/process.h"
#include "gateway_world.h"
#include "recording_app.h"

namespace cli = commands::cli;
using testing_support::GatewayWorld;

namespace {

struct ModeCase {
    const char* name;
    const char* mode;
    bool http_ok;
};

class FakeGatewayMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FakeGatewayMode, StatusSeesIt) {
    GatewayWorld w;
    w.home.apply_to_process();
    w.gateway_mode(json::parse(GetParam().mode));
    // The limits are shared by the whole process, so they are put back before the expectations
    // run.
    auto saved = cli::probe_limits();
    cli::probe_limits().http_total = std::chrono::milliseconds(500);
    const auto script = w.home.home() / "revirizirer/tools/vostrelk/node_modules/vostrelk/gateway.mjs";
    w.start_process({testing_support::FakeTool::machine_node(), script.string(), "--serve"});
    // Waits at most 300 x 10 ms, about 3 seconds; a port that never opens shows up in the
    // expectations below.
    for (int i = 0; i < 300 && !testing_support::port_open(w.port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    testing_support::RecordingApp app;
    auto st = cli::check_gateway_status(app);
    cli::probe_limits() = saved;
    EXPECT_TRUE(st.running);
    // A 404 still counts as an answer; only silence gives false.
    EXPECT_EQ(st.http_ok, GetParam().http_ok);
    EXPECT_EQ(st.pid, static_cast<std::uint32_t>(w.gateway_pid()));
}

INSTANTIATE_TEST_SUITE_P(Modes, FakeGatewayMode,
                         ::testing::Values(ModeCase{"answers", "{}", true},
                                           ModeCase{"status404", R"({"status":404})", true},
                                           ModeCase{"silent", R"({"no_answer":true})", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
