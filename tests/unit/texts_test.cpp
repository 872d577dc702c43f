#include "commands/texts.h"

#include <gtest/gtest.h>

#include "commands/events.h"
#include "recording_app.h"

namespace {

TEST(Texts, KeysReadTheFrontEndsMasterTable) {
    // A flat group, a nested one and a text with a leading blank, as the table files write them.
    EXPECT_EQ(commands::texts::Key("cleanup.done_cleaned").text(), "✅ 清理完成！共清理 {count} 项");
    EXPECT_EQ(commands::texts::Key("upgrade.error.network").text(), "网络连接失败，请检查网络后重试");
    EXPECT_EQ(commands::texts::Key("cleanup.no_process").text(), " ✓ 未发现运行中的 Vostrelk 进程");
    EXPECT_EQ(commands::texts::Key("cli.gateway_starting").name(), "cli.gateway_starting");
}

TEST(Texts, FillsPlaceholdersAsThePageDoes) {
    struct Case {
        const char* text;
        json values;
        const char* filled;
    };
    const Case cases[] = {
        {"端口 {port}", {{"port", 18789}}, "端口 18789"},
        {"{ port }/{port}", {{"port", "a"}}, "a/a"},
        {"{a}{b}", {{"a", true}, {"b", nullptr}}, "truenull"},
        {"{n} MB", {{"n", 3.0}}, "3 MB"},
        {"{n} MB", {{"n", 2.5}}, "2.5 MB"},
        {"'{port}' 与 '' 与 '}'", {{"port", 1}}, "{port} 与 ' 与 }"},
        {"it's {x}", {{"x", "ok"}}, "it's ok"},
        // A value the call does not give leaves its placeholder to be seen, not a crash or a blank.
        {"缺少 {name}", json::object(), "缺少 {name}"},
        {"未闭合 {name", {{"name", "x"}}, "未闭合 {name"},
        {"{not a name}", {{"not a name", "x"}}, "{not a name}"},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::texts::fill(c.text, c.values), c.filled) << c.text;
}

// The names the page must be given: what fill would take, each once; quoted braces and malformed
// ones name nothing.
TEST(Texts, PlaceholdersAreTheNamesFillWouldTake) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"端口 {port}，进程 { pid }，又是 {port}", {"port", "pid"}},
        {"'{port}' 与 '' 与 {x}", {"x"}},
        {"未闭合 {name", {}},
        {"{not a name} {ok}", {"ok"}},
        {"没有占位符", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::texts::placeholders(c.text), c.names) << c.text;
}

TEST(Texts, AKeyedLogLineIsItsTextFilledWithItsValues) {
    testing_support::RecordingApp app;
    commands::emit_i18n_log(app, "cleanup.done_cleaned", json{{"count", 3}});
    commands::emit_i18n_log(app, "shell.shim_created");
    commands::emit_i18n_log_with_line(app, "  ✓ 未发现配置目录", "cleanup.no_config");
    auto ev = app.events("deploy:log");
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].payload.dump(),
              R"({"line":"✅ 清理完成！共清理 3 项","i18n_key":"cleanup.done_cleaned","i18n_params":{"count":3}})");
    EXPECT_EQ(ev[1].payload.dump(), R"({"line":"✅ 已生成 vostrelk 启动脚本","i18n_key":"shell.shim_created"})");
    EXPECT_EQ(ev[2].payload.dump(), R"({"line":"  ✓ 未发现配置目录","i18n_key":"cleanup.no_config"})");
}

}  // namespace
