// The channel sub-commands' argument lists and the runner's time limits that keep a hung
// tool from holding a command for ever.
#include <gtest/gtest.h>

#include "commands/vostrelk_sdk/channels.h"
#include "commands/vostrelk_sdk/runner.h"
#include "fake_tool.h"
#include "recording_app.h"
#include "test_home.h"

namespace channels = commands::vostrelk_sdk::channels;
namespace runner = commands::vostrelk_sdk::runner;
using Args = std::vector<std::string>;

namespace {

// Flags are appended unchanged, so "a b" stays one argument. A missing line count leaves out
// --lines, whereas 0 is a real value and is passed on; 4294967295 is the largest 32-bit unsigned
// number.
TEST(ChannelArgs, ListsAndCredentialValues) {
    EXPECT_EQ(channels::add_args("tg", {"--name", "a b"}),
              (Args{"channels", "add", "--channel", "tg", "--name", "a b"}));
    EXPECT_EQ(channels::logs_args("tg", std::nullopt), (Args{"channels", "logs", "--channel", "tg"}));
    EXPECT_EQ(channels::logs_args("tg", 0), (Args{"channels", "logs", "--channel", "tg", "--lines", "0"}));
    EXPECT_EQ(channels::logs_args("tg", 4294967295u),
              (Args{"channels", "logs", "--channel", "tg", "--lines", "4294967295"}));
    // Each pair holds the flags and the secrets expected from them, in order. A value may follow
    // its flag or an equals sign, and the flag's case does not matter. A flag with no value yields
    // nothing.
    const std::vector<std::pair<Args, Args>> cases = {
        {{"--bot-token", "t1", "--name", "n"}, {"t1"}},
        {{"--APP_SECRET=s1", "--api-key", "k1", "--password", "p1"}, {"s1", "k1", "p1"}},
        {{"--token"}, {}},
        {{"--token="}, {}},
        {{"token", "not-a-flag", "--keyboard-layout"}, {}},
        {{"--name", "--token-like-value"}, {}},
    };
    for (const auto& [flags, want] : cases) EXPECT_EQ(channels::secret_values(flags), want) << flags.size();
}

TEST(RunnerLimits, AHangingToolIsStoppedAtTheLimit) {
    testing_support::TempHome h;
    testing_support::FakeTool tool(h);
    tool.deploy();
    h.apply_to_process();
    tool.scenario({{"channels *", {{"stdout", "started\n"}, {"hang", true}}}});
    // Long enough for Node.js to start and print on a loaded machine; the hang is what is stopped.
    const runner::RunOptions opts{.timeout = std::chrono::seconds(4)};
    // rfind with position 0 matches only at the start, so this checks the prefix, whose 4s comes
    // from the timeout above.
    auto quiet = runner::run_cmd({"channels", "status"}, opts);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().rfind("命令超时 (4s) 已终止: ", 0), 0u) << quiet.error();
    testing_support::RecordingApp app;
    // The token is both an argument and a listed secret, so the timeout message must leave it out.
    auto streamed = runner::run_cmd_with_logs(app, {"channels", "add", "--token", "T0K"},
                                              {.timeout = std::chrono::seconds(4), .secrets = {"T0K"}});
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().rfind("命令超时 (4s) 已终止: ", 0), 0u) << streamed.error();
    EXPECT_EQ(streamed.error().find("T0K"), std::string::npos) << streamed.error();
    // The line printed before the hang is streamed, and the timeout adds no event of its own.
    ASSERT_EQ(app.events("deploy:log").size(), 1u);
    EXPECT_EQ(app.events("deploy:log")[0].payload["line"], "started");
}

}  // namespace
