// Application commands by window: the popup window runs only what its page calls, any other
// window nothing, and a refused command leaves no trace.
#include <gtest/gtest.h>

#include "fake_tool.h"
#include "test_home.h"

using namespace testing_support;

namespace {

// The runner reads "window" beside "cmd" and "args", so it is set on the call itself and not among
// its arguments. The call is taken by value, which lets one template be tagged for several
// windows.
json from(const std::string& window, json c) {
    c["window"] = window;
    return c;
}

TEST(WindowGrantsIpc, OtherWindowsRunNothingThatChangesAnything) {
    TempHome h;
    FakeTool tool(h);
    tool.deploy();
    const std::string config = R"({"gateway":{"port":20123}})";
    h.write(".vostrelk/vostrelk.json", config);
    const std::vector<json> dangerous = {
        call("open_terminal_with_command", {{"command", "touch /tmp/vk-popup-was-here"}}),
        call("cleanup_vostrelk"),
        call("token_save_token", {{"token", "sk-from-popup"}, {"userId", 3}}),
        call("write_provider_config_direct", {{"providerKey", "custom"},
                                              {"apiKey", "sk-popup"},
                                              {"endpoint", "http://127.0.0.1:9/v1"},
                                              {"modelId", "m"},
                                              {"port", 20124}}),
    };
    std::vector<json> input;
    // The whole list goes out for the popup first and then for the unknown window. With 4 commands
    // that makes 8 calls, two for each command.
    for (const std::string window : {"popup-window", "no-such-window"})
        for (const auto& c : dangerous) input.push_back(from(window, c));
    // The checks below tell the windows apart by position alone: for each command, answer 0
    // belongs to "popup-window" and answer 1 to "no-such-window". Changing the order of sending
    // breaks that.
    auto r = run_ipc(h, in_turn(input));
    for (const std::string window : {"popup-window", "no-such-window"}) {
        for (const auto& c : dangerous) {
            const std::string cmd = c["cmd"];
            EXPECT_EQ(r.answer(cmd, window == "popup-window" ? 0 : 1)["err"],
                      cmd + " not allowed on window \"" + window + "\", no capability grants it");
        }
    }
    // Nothing ran: no terminal, the installation and the configuration as they were, no stored key.
    EXPECT_TRUE(h.tool_calls().empty());
    // This reads the fake tool's own call log, which counts as empty when the file was never
    // created.
    EXPECT_TRUE(tool.calls().empty());
    // The text is compared byte for byte, so even a rewrite that kept the values but changed the
    // layout would fail.
    EXPECT_EQ(h.read(".vostrelk/vostrelk.json"), config);
    // tool.deploy() put this entry script there, so a cleanup that had run would show here.
    EXPECT_TRUE(stdfs::exists(h.home() / "revirizirer/tools/vostrelk/node_modules/vostrelk/vostrelk.mjs"));
    EXPECT_FALSE(stdfs::exists(h.root() / "data/com.rivoxen.vostrelktool/token_service.json"));
}

TEST(WindowGrantsIpc, ThePopupPagesOwnCommandsAnswerThereAndTheMainWindowKeepsEverything) {
    TempHome h;
    auto r = run_ipc(
        h, in_turn({from("popup-window", call("get_cached_pcid")), from("popup-window", call("generate_pcid")),
                    from("popup-window", call("get_union_id_cmd")), from("popup-window", call("detect_platform")),
                    from("popup-window", call("is_devtools_enabled")),
                    from("popup-window", call("greet", {{"name", "popup"}})), call("greet", {{"name", "main"}}),
                    call("token_save_token", {{"token", "sk-from-main"}, {"userId", 3}})}));
    for (const char* cmd :
         {"get_cached_pcid", "generate_pcid", "get_union_id_cmd", "detect_platform", "is_devtools_enabled"}) {
        // Answered by the command itself (the machine's facts may be missing here), not refused.
        const auto a = r.answer(cmd);
        // Without this line, an answer carrying neither "cmd" nor "err" would pass the next check.
        EXPECT_EQ(a.value("cmd", ""), cmd);
        // A missing "err" reads as an empty text and passes, and so does an error of the command's
        // own. A refusal is what fails.
        EXPECT_EQ(a.value("err", "").find("not allowed"), std::string::npos) << cmd << a.dump();
    }
    // The popup's greet was sent before the untagged one, hence index 0 here and 1 below. It
    // changes nothing, yet it is refused: the grant decides, not the harm a command could do.
    EXPECT_EQ(r.answer("greet", 0)["err"], "greet not allowed on window \"popup-window\", no capability grants it");
    EXPECT_EQ(r.answer("greet", 1)["ok"], "Hello, main! Welcome to Vostrelk!");
    EXPECT_EQ(r.answer("token_save_token")["ok"], nullptr);
    // The refusal test expects this same path to be absent. Seeing it appear here proves that the
    // other test looks in the right place.
    EXPECT_TRUE(stdfs::exists(h.root() / "data/com.rivoxen.vostrelktool/token_service.json"));
}

}  // namespace
