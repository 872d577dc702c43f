// What a command keeps of the tool's output: a line, a streamed command's answer, an error text
// and a log record each have a bound, with a mark where the text was cut, however much the
// tool prints.
#include <gtest/gtest.h>

#include "core/text.h"
#include "fake_tool.h"
#include "test_home.h"

using testing_support::call;
using testing_support::FakeTool;
using testing_support::in_turn;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

const std::string kMark(vk::text::kCutMark);

struct World {
    TempHome h;
    FakeTool tool{h};
    World() { tool.deploy(); }
};

TEST(OutputBounds, StreamedCommandSendsEveryLineButAnswersOnlyItsEnds) {
    World w;
    w.tool.scenario({{"plugins install long-line", {{"stdout", "x"}, {"stdout_repeat", 5'000'000}}},
                     {"plugins install *", {{"stdout", "progress line\n"}, {"stdout_repeat", 100000}}}});
    auto r = run_ipc(w.h, in_turn({call("install_channel_plugin", {{"package", "many"}}),
                                   call("install_channel_plugin", {{"package", "long-line"}})}));
    const std::string answer = r.answer("install_channel_plugin", 0)["ok"];
    EXPECT_LE(answer.size(), 64 * 1024 + kMark.size());
    EXPECT_NE(answer.find(kMark), std::string::npos);
    EXPECT_EQ(answer.rfind("progress line\n", 0), 0u);
    EXPECT_TRUE(answer.ends_with("progress line\n"));
    // Every line still went out as it came; the line without a newline went out cut.
    const auto lines = r.log_lines();
    ASSERT_EQ(lines.size(), 100001u);
    EXPECT_EQ(lines[99999], "progress line");
    EXPECT_EQ(lines.back(), std::string(64 * 1024, 'x') + kMark);
    EXPECT_LE(r.answer("install_channel_plugin", 1)["ok"].get<std::string>().size(), 64 * 1024 + 2 * kMark.size() + 1);
    // The log records the run's first and last lines and how many it left out, not all of them.
    std::size_t logged = 0;
    for (auto at = r.stderr_text.find("[deploy] progress line"); at != std::string::npos;
         at = r.stderr_text.find("[deploy] progress line", at + 1))
        ++logged;
    EXPECT_EQ(logged, 150u);
    const auto summary = r.stderr_text.find("[deploy] ... 99850 行输出未写入日志 ...");
    ASSERT_NE(summary, std::string::npos);
    EXPECT_NE(r.stderr_text.find("[deploy] progress line", summary), std::string::npos);  // the last lines
    EXPECT_LT(r.stderr_text.size(), 1'000'000u);
}

// A failing command's error names its cause, which a tool prints last, after megabytes of noise.
TEST(OutputBounds, FailingCommandsErrorAndLogRecordKeepTheirEnds) {
    World w;
    w.tool.scenario({{"channels status --probe --json",
                      {{"stderr", "noise noise noise\n"}, {"stderr_repeat", 1'000'000}, {"exit", 1}}},
                     {"plugins install *", {{"stderr", "streamed noise\n"}, {"stderr_repeat", 200'000}, {"exit", 1}}}});
    auto r = run_ipc(w.h, in_turn({call("list_channels"), call("install_channel_plugin", {{"package", "p"}})}));
    for (const auto& e : {r.answer("list_channels")["err"], r.answer("install_channel_plugin")["err"]}) {
        const std::string text = e;
        EXPECT_LE(text.size(), vk::text::kErrorTextBytes + kMark.size());
        EXPECT_NE(text.find(kMark), std::string::npos);
        EXPECT_TRUE(text.ends_with("noise")) << text.substr(text.size() - 40);
    }
    // 17 MB of standard error in all; the log holds each record's ends only.
    EXPECT_LT(r.stderr_text.size(), 1'000'000u);
}

// A channel's log is captured whole; the dialog gets its start and its latest lines, not megabytes.
TEST(OutputBounds, CapturedLogAnswersItsEnds) {
    World w;
    w.tool.scenario({{"channels logs --channel big", {{"stdout", "old line\n"}, {"stdout_repeat", 400'000}}},
                     {"channels logs --channel small", {{"stdout", "line\n"}, {"stdout_repeat", 3}}}});
    auto r = run_ipc(w.h, in_turn({call("get_channel_logs", {{"channel", "big"}}),
                                   call("get_channel_logs", {{"channel", "small"}})}));
    const std::string big = r.answer("get_channel_logs", 0)["ok"];
    EXPECT_LE(big.size(), 256 * 1024 + kMark.size());
    EXPECT_NE(big.find(kMark), std::string::npos);
    EXPECT_EQ(big.rfind("old line\n", 0), 0u);
    EXPECT_TRUE(big.ends_with("old line\n"));
    EXPECT_EQ(r.answer("get_channel_logs", 1)["ok"], "line\nline\nline\n");
}

// The tool's JSON answers nested far past any real one: each command that reads them answers, the
// ones that need them with the reason, and the process lives.
TEST(OutputBounds, OutputNestedFarPastAnyRealOneIsRefused) {
    const std::vector<json> readers = {call("get_channels_status"), call("list_channels"), call("list_plugins"),
                                       call("get_configured_model"), call("is_ai_auth_configured")};
    for (std::size_t depth : {1000u, 10000u, 100000u}) {
        SCOPED_TRACE(depth);
        World w;
        const json deep = {
            {"stdout", R"({"channelMeta":)" + std::string(depth, '[') + std::string(depth, ']') + "}\n"}};
        w.tool.scenario({{"channels status --probe --json", deep}, {"plugins list --json", deep}, {"models *", deep}});
        auto r = run_ipc(w.h, in_turn(readers));
        EXPECT_EQ(r.exit_code, 0) << r.stderr_text.substr(0, 2000);
        for (const char* needs : {"get_channels_status", "list_plugins"}) {
            const json a = r.answer(needs);
            ASSERT_TRUE(a.contains("err")) << needs << ": " << a.dump().substr(0, 400);
            EXPECT_NE(a["err"].get<std::string>().find("nested deeper"), std::string::npos) << a["err"];
        }
        for (const auto& c : readers) EXPECT_FALSE(r.answer(c["cmd"]).is_null()) << c["cmd"] << " never answered";
    }
}

}  // namespace
