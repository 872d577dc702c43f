// The channel and channel plugin commands through ipc-runner against the stand-in tool:
// the status document, the tool's argument lists, streamed lines and the channel section.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "fake_tool.h"
#include "test_home.h"

using testing_support::call;
using testing_support::FakeTool;
using testing_support::in_turn;
using testing_support::run_ipc;
using testing_support::TempHome;
namespace stdfs = std::filesystem;

namespace {

// Drives the channel and plugin commands through the runner and compares four things: the answers,
// the argument lists the fake tool received, the lines streamed to the page as deploy:log events,
// and the application log. Queries and changes go through the tool, while write_channel_config
// edits vostrelk.json itself and launch_channel_login writes a script for a terminal. Several
// tests therefore read files in the temporary home afterwards. Where a scenario lists outcomes for
// successive runs, the calls are separated by waits so that each answer meets its own outcome.
const char* kConfig = ".vostrelk/vostrelk.json";

// The home has to be declared before the tool: members are built in this order and the tool is
// built from the home, and in the reverse order of destruction the tool goes first.
struct World {
    TempHome h;
    FakeTool tool{h};
    World() { tool.deploy(); }
};

std::vector<std::string> lines_of(const testing_support::IpcRun& r) {
    std::vector<std::string> out;
    for (const auto& e : r.events("deploy:log")) out.push_back(e["line"]);
    return out;
}

TEST(ChannelsIpc, ListFollowsChannelMetaAndReadsOnlyTrueFlags) {
    World w;
    // Entries whose id is empty, not a string or missing give no row, while a repeated id gives a
    // second one. A channel that has a state but no channelMeta entry, like "hidden", is left out
    // of the list.
    const json doc = {{"channelMeta",
                       {{{"id", "tg"}, {"label", "Telegram"}},
                        {{"id", ""}, {"label", "empty id"}},
                        {{"id", 5}},
                        {{"id", "slack"}, {"label", ""}},
                        {{"id", "feishu"}},
                        {{"label", "no id"}},
                        {{"id", "tg"}, {"label", "again"}}}},
                      {"channels",
                       {{"tg", {{"configured", true}, {"running", false}, {"connected", true}}},
                        {"slack", {{"configured", "true"}, {"running", true}}},
                        {"hidden", {{"connected", true}}}}},
                      {"channelAccounts",
                       {{"tg", {{{"accountId", "bot1"}}, {{"accountId", "bot2"}}}},
                        {"slack", json::array()},
                        {"feishu", {{{"accountId", 7}}}}}},
                      {"extra", {{"kept", true}}}};
    // The line in front of the JSON checks that progress output is skipped before parsing.
    w.tool.scenario({{"channels status --probe --json", {{"stdout", "probing...\n" + doc.dump(2) + "\n"}}}});
    auto r = run_ipc(w.h, {call("list_channels"), call("get_channels_status")});
    // For slack, configured is the text "true" and not a boolean, so enabled stays false, while
    // its real running flag gives the status. Its empty label is kept as the name; feishu has no
    // label and uses its id. The account is the first in the list, and "default" stands in when
    // the list is empty or the accountId is a number.
    EXPECT_EQ(r.answer("list_channels")["ok"].dump(),
              R"([{"account":"bot1","enabled":true,"id":"tg","name":"Telegram","status":"connected"},)"
              R"({"account":"default","enabled":false,"id":"slack","name":"","status":"running"},)"
              R"({"account":"default","enabled":false,"id":"feishu","name":"feishu","status":"unknown"},)"
              R"({"account":"bot1","enabled":true,"id":"tg","name":"again","status":"connected"}])");
    // The status query hands over the whole document, including keys the list does not use, such
    // as "extra".
    EXPECT_EQ(r.answer("get_channels_status")["ok"], doc);
    // These queries return their output in the answer and stream nothing to the page.
    EXPECT_TRUE(r.events("deploy:log").empty());
    EXPECT_NE(r.stderr_text.find("[channels] list_channels called"), std::string::npos);
    for (const auto& argv : w.tool.argvs())
        EXPECT_EQ(argv, (std::vector<std::string>{"channels", "status", "--probe", "--json"}));
}

// Each channel's state and accounts were looked up key by key in the ordered document, which
// made a long status quadratic; every row must still get its own state and account.
TEST(ChannelsIpc, LongStatusKeepsEveryRowsOwnStateAndAccount) {
    World w;
    // Large enough that a search through all channels for every row would show clearly in the
    // running time.
    constexpr int kChannels = 60000;
    // Built unordered: filling the ordered type key by key is itself quadratic.
    sorted_json meta = sorted_json::array(), channels = sorted_json::object(), accounts = sorted_json::object();
    // Status and account are derived from the index, so a row that got its neighbour's values is
    // noticed: even channels are connected, odd ones only configured, and channel i has the
    // account "a" plus i.
    for (int i = 0; i < kChannels; ++i) {
        const std::string id = "c" + std::to_string(i);
        meta.push_back({{"id", id}});
        channels[id] = {{"configured", true}, {"connected", i % 2 == 0}};
        accounts[id] = sorted_json::array({{{"accountId", "a" + std::to_string(i)}}});
    }
    const sorted_json doc = {{"channelMeta", meta}, {"channels", channels}, {"channelAccounts", accounts}};
    w.tool.scenario({{"channels status --probe --json", {{"stdout", doc.dump() + "\n"}}}});
    auto r = run_ipc(w.h, in_turn({call("list_channels"), call("get_channels_status")}));
    const json rows = r.answer("list_channels")["ok"];
    // The rows are indexed below, so the count has to be right first. The message is cut to 300
    // characters because the full answer holds tens of thousands of rows.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kChannels)) << r.answer("list_channels").dump().substr(0, 300);
    // Samples from both ends and the middle: 0 is even and so connected; 1, 30001 and 59999 are
    // odd and so configured.
    for (int i : {0, 1, kChannels / 2 + 1, kChannels - 1}) {
        EXPECT_EQ(rows[i]["id"], "c" + std::to_string(i));
        EXPECT_EQ(rows[i]["account"], "a" + std::to_string(i));
        EXPECT_EQ(rows[i]["status"], i % 2 == 0 ? "connected" : "configured");
    }
    // The whole status goes to the page as the tool wrote it: every channel, keys in its order.
    const json status = r.answer("get_channels_status")["ok"];
    ASSERT_TRUE(status.is_object()) << r.answer("get_channels_status").dump().substr(0, 300);
    // Two objects compare equal whatever their key order may look like in print; comparing the
    // dumped texts checks the order as well.
    EXPECT_EQ(status.dump(), doc.dump());
}

// A channel value that starts with "-" would reach the tool as one of its own options.
TEST(ChannelsIpc, ChannelThatLooksLikeAnOptionNeverReachesTheTool) {
    World w;
    // add_channel gets an empty flags array because flags are required; without it the call could
    // fail for that reason instead of the channel's name.
    auto r = run_ipc(w.h, testing_support::in_turn({
                              call("add_channel", {{"channel", "--version"}, {"flags", json::array()}}),
                              call("remove_channel", {{"channel", "--version"}}),
                              call("get_channel_logs", {{"channel", "-h"}}),
                              call("launch_channel_login", {{"channel", "--version"}}),
                          }));
    EXPECT_EQ(r.answer("add_channel")["err"], "invalid channel: --version");
    EXPECT_EQ(r.answer("remove_channel")["err"], "invalid channel: --version");
    EXPECT_EQ(r.answer("get_channel_logs")["err"], "invalid channel: -h");
    // launch_channel_login has its own, stricter rule for names and its own message, shared with
    // write_channel_config.
    EXPECT_EQ(r.answer("launch_channel_login")["err"], "invalid channel name");
    // The refusal has to come before any program is started, not from the tool's own reaction to
    // the argument.
    EXPECT_TRUE(w.tool.argvs().empty());
    EXPECT_TRUE(w.h.tool_calls().empty());
}

TEST(ChannelsIpc, StatusOutputThatHoldsNoSingleJsonObject) {
    World w;
    // The three bytes of the middle character take places 200 to 202, so a cut after 200 bytes
    // would fall inside it.
    const std::string no_brace = std::string(199, 'a') + "技" + std::string(298, 'b');  // 500 bytes
    // Guards the premise of the case: the character must really be three bytes long in the
    // compiled text.
    ASSERT_EQ(no_brace.size(), 500u);
    // One outcome for each of the four calls below, in order: no brace at all, an object followed
    // by other text, a channelMeta of the wrong type, and a failed run.
    w.tool.scenario({{"channels status --probe --json",
                      {{{"stdout", no_brace}},
                       {{"stdout", "{\"channelMeta\": []}\n  \nnot json\n"}},
                       {{"stdout", "{\"channelMeta\": 1}\n"}},
                       {{"stderr", "\u001b[31mboom\u001b[0m\n"}, {"exit", 2}}}}});
    auto r = run_ipc(w.h, {call("list_channels"),
                           {{"wait", true}},
                           call("list_channels"),
                           {{"wait", true}},
                           call("list_channels"),
                           {{"wait", true}},
                           call("get_channels_status")});
    // The excerpt ends after 199 letters: the character that crosses the limit is dropped whole,
    // since half of it would be invalid UTF-8 in the answer.
    EXPECT_EQ(r.answer("list_channels", 0)["err"],
              "No JSON object found in CLI output (len=500, first 200 chars=" + std::string(199, 'a') + ")");
    const std::string parse = r.answer("list_channels", 1)["err"];
    EXPECT_EQ(parse.rfind("Failed to parse JSON: ", 0), 0u) << parse;
    // The blank second line is allowed after the object; the error is in the third. Its "n" could
    // still begin null, so the parser stops at the "o" in column 2.
    EXPECT_NE(parse.find("line 3, column 2"), std::string::npos) << parse;
    // A channelMeta that is not an array counts as no channels and is not an error.
    EXPECT_EQ(r.answer("list_channels", 2)["ok"], json::array());
    // When the run fails, the error is the tool's stderr without colour codes and newline.
    EXPECT_EQ(r.answer("get_channels_status")["err"], "boom");
}

TEST(ChannelsIpc, AddRemoveAndLogsPassArgumentsAsReceived) {
    World w;
    // Two patterns fit the call for the channel "bad"; the narrower one stands first and is the
    // one that answers.
    w.tool.scenario({{"channels add --channel bad *", {{"stderr", "rejected token 123:SECRET\n"}, {"exit", 1}}},
                     {"channels add *", {{"stdout", "step 1\n\u001b[32mstep 2\u001b[0m\n\n"}, {"stderr", "warn\n"}}},
                     {"channels remove --channel bad --delete", {{"stderr", "no such channel\n"}, {"exit", 1}}},
                     {"channels remove *", {{"stdout", "removed\n"}}},
                     {"channels logs *", {{"stdout", "log line\n"}}}});
    // Nine calls, of which seven reach the tool. The add without flags and the negative line count
    // are refused before a run. A null for lines means the same as leaving it out, while 0 is a
    // real value and is passed on.
    auto r = run_ipc(
        w.h, {call("add_channel",
                   {{"channel", " tg "}, {"flags", {"--bot-token", "123:SECRET", "--name", "My Bot", "--app-key=K9"}}}),
              {{"wait", true}},
              call("remove_channel", {{"channel", "tg"}}),
              {{"wait", true}},
              call("remove_channel", {{"channel", "bad"}}),
              {{"wait", true}},
              call("get_channel_logs", {{"channel", "tg"}}),
              {{"wait", true}},
              call("get_channel_logs", {{"channel", "tg"}, {"lines", 0}}),
              {{"wait", true}},
              call("get_channel_logs", {{"channel", "tg"}, {"lines", nullptr}}),
              {{"wait", true}},
              call("add_channel", {{"channel", "x"}}),
              {{"wait", true}},
              call("get_channel_logs", {{"channel", "tg"}, {"lines", -1}}),
              {{"wait", true}},
              call("add_channel", {{"channel", "bad"}, {"flags", {"--bot-token", "123:SECRET"}}})});
    // The answer is stdout exactly as written, colour codes and empty line included, and without
    // what went to stderr.
    EXPECT_EQ(r.answer("add_channel")["ok"], "step 1\n\u001b[32mstep 2\u001b[0m\n\n");
    EXPECT_EQ(r.answer("remove_channel", 0)["ok"], true);
    EXPECT_EQ(r.answer("remove_channel", 1)["err"], "no such channel");
    EXPECT_EQ(r.answer("get_channel_logs", 0)["ok"], "log line\n");
    EXPECT_TRUE(r.answer("add_channel", 1).contains("err"));             // flags are required
    EXPECT_EQ(r.answer("add_channel", 2)["err"], "rejected token ***");  // what the tool said, its echo masked
    EXPECT_TRUE(r.answer("get_channel_logs", 3).contains("err"));        // not a u32
    // The channel name keeps its outer blanks here: " tg " is one argument, unlike in
    // write_channel_config, which trims it.
    EXPECT_EQ(
        w.tool.argvs(),
        (std::vector<std::vector<std::string>>{
            {"channels", "add", "--channel", " tg ", "--bot-token", "123:SECRET", "--name", "My Bot", "--app-key=K9"},
            {"channels", "remove", "--channel", "tg", "--delete"},
            {"channels", "remove", "--channel", "bad", "--delete"},
            {"channels", "logs", "--channel", "tg"},
            {"channels", "logs", "--channel", "tg", "--lines", "0"},
            {"channels", "logs", "--channel", "tg"},
            {"channels", "add", "--channel", "bad", "--bot-token", "123:SECRET"}}));
    // Streamed lines differ from the answers: colour codes are gone, the empty line is dropped and
    // stderr is included. The output of get_channel_logs is not streamed, so "log line" is absent.
    EXPECT_EQ(lines_of(r), (std::vector<std::string>{"step 1", "step 2", "warn", "removed", "no such channel",
                                                     "rejected token ***"}));
    // Credentials given as flags stay out of the application log.
    EXPECT_EQ(r.stderr_text.find("SECRET"), std::string::npos);
    // K9 was given in the joined form --app-key=K9, so masking must cover that form as well as a
    // value in the next argument.
    EXPECT_EQ(r.stderr_text.find("K9"), std::string::npos);
    EXPECT_NE(r.stderr_text.find("[channels] add_channel:  tg "), std::string::npos);
    EXPECT_NE(r.stderr_text.find("[channels] remove_channel 'bad' 失败: no such channel"), std::string::npos);
}

// Twenty processes, each writing its own channels into one vostrelk.json at the same time
// (a second copy of the application, a command-line run): no change is lost.
TEST(ChannelsIpc, ProcessesWritingAtOnceLoseNothing) {
    // Every write reads the whole file, changes one entry and puts the file back. Without a lock
    // that holds between processes, two writers could start from the same content and the later
    // one would drop the other's entry.
    World w;
    w.h.write(kConfig, R"({"channels": {}})");
    constexpr int kProcesses = 20, kEach = 5;
    std::vector<std::thread> runs;
    // Sized before the threads start, so each writes only its own element and the vector never
    // moves while they run.
    std::vector<testing_support::IpcRun> results(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
        // The index is captured by value because the loop changes it while the threads run.
        runs.emplace_back([&, p] {
            std::vector<json> input;
            for (int k = 0; k < kEach; ++k)
                input.push_back(
                    call("write_channel_config",
                         {{"channel", "c" + std::to_string(p) + "_" + std::to_string(k)}, {"config", {{"n", p}}}}));
            // A second file is contested in the same way: odd processes set one key and even ones
            // the other, so both must be there in the end.
            input.push_back(
                call("set_app_setting", {{"key", p % 2 ? "close_to_tray" : "news_push_enabled"}, {"value", true}}));
            results[p] = run_ipc(w.h, input);
        });
    }
    // The results may be read only after all threads have finished.
    for (auto& t : runs) t.join();
    for (const auto& r : results)
        for (int k = 0; k < kEach; ++k) EXPECT_TRUE(r.answer("write_channel_config", k)["ok"].is_null());
    auto doc = json::parse(w.h.read(kConfig));
    // 20 processes with 5 channels each make 100 entries; a smaller number means that a write was
    // lost.
    EXPECT_EQ(doc["channels"].size(), static_cast<std::size_t>(kProcesses * kEach));
    // A missing channel yields null, which differs from p, so a lost entry fails the check and
    // does not throw.
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kEach; ++k)
            EXPECT_EQ(doc["channels"].value("c" + std::to_string(p) + "_" + std::to_string(k), json())["n"], p);
    auto settings = json::parse(w.h.read(".vostrelk/app_settings.json"));
    EXPECT_EQ(settings["close_to_tray"], true);
    EXPECT_EQ(settings["news_push_enabled"], true);
    // Finished writers leave no temporary file behind, even when many worked at once.
    for (const auto& e : stdfs::directory_iterator(w.h.home() / ".vostrelk"))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A writer killed between writing its temporary file and the rename left the file, keys
// and all: the next write removes it; the content goes private until the rename.
TEST(ChannelsIpc, AWriteRemovesTemporaryFilesOfAKilledWriter) {
    World w;
    w.h.write(kConfig, R"({"channels": {}})");
    // A known mode to compare with at the end: the rename puts a new file in place of this one, so
    // the mode has to be carried over.
    stdfs::permissions(w.h.home() / kConfig, stdfs::perms(0644));
    // A child that ends at once provides the number of a process that is no longer there. It has
    // to be waited for, since an ended but uncollected child still counts as existing. With _exit
    // the child skips the clean-up handlers it copied from the test program.
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // The process number in the name is what ties a temporary file to its writer, so this one
    // belongs to a writer that is gone.
    const auto orphan = w.h.home() / (".vostrelk/.vostrelk.json.tmp" + std::to_string(gone) + "-99");
    w.h.write(orphan, R"({"apiKey": "sk-orphan"})");
    auto r = run_ipc(w.h, {call("write_channel_config", {{"channel", "tg"}, {"config", {{"a", 1}}}})});
    EXPECT_TRUE(r.answer("write_channel_config")["ok"].is_null());
    EXPECT_FALSE(stdfs::exists(orphan));
    EXPECT_EQ(stdfs::status(w.h.home() / kConfig).permissions(), stdfs::perms(0644));
}

// The entry is replaced, not merged: "x" disappears from demo, while its sibling "other" and the
// top-level "b" stay.
TEST(ChannelsIpc, WriteChannelConfigReplacesOneEntryWhole) {
    World w;
    w.h.write(kConfig, R"({"b": 1, "channels": {"demo": {"enabled": true, "x": 2}, "other": {"y": 3}}})");
    // The name is trimmed before use, so the blanks and the tab around demo do not create a second
    // entry. The second call shows that letters beyond ASCII, digits, "_" and "-" are allowed, and
    // that the config may be any JSON value, here a text.
    auto r = run_ipc(w.h, {call("write_channel_config", {{"channel", "  demo\t"}, {"config", {{"enabled", false}}}}),
                           {{"wait", true}},
                           call("write_channel_config", {{"channel", "飞书_2-b"}, {"config", "text"}})});
    EXPECT_TRUE(r.answer("write_channel_config", 0)["ok"].is_null()) << r.answer("write_channel_config", 0);
    EXPECT_TRUE(r.answer("write_channel_config", 1)["ok"].is_null());
    EXPECT_EQ(
        json::parse(w.h.read(kConfig)),
        json::parse(R"({"b": 1, "channels": {"demo": {"enabled": false}, "other": {"y": 3}, "飞书_2-b": "text"}})"));

    // Without a file the first write creates it together with the channels section.
    TempHome fresh;
    auto created = run_ipc(fresh, {call("write_channel_config", {{"channel", "demo"}, {"config", {{"a", 1}}}})});
    EXPECT_TRUE(created.answer("write_channel_config")["ok"].is_null());
    EXPECT_EQ(json::parse(fresh.read(kConfig)), json::parse(R"({"channels": {"demo": {"a": 1}}})"));
}

TEST(ChannelsIpc, WriteChannelConfigRefusesBadNamesAndDamagedFiles) {
    World w;
    const std::string before = R"({"channels": {"demo": {}}})";
    w.h.write(kConfig, before);
    std::vector<json> calls;
    // Names end up in a terminal script as well as in the file, so path parts, blanks, shell
    // characters and line breaks are all refused. Blanks around a name are trimmed first, which
    // makes "   " the same as an empty one.
    const std::vector<std::string> names = {"a.b", "a b", "a/b", "../x", "", "   ", "a;rm -rf", "$(id)", "a\nb"};
    for (const auto& n : names) {
        // Each name goes to both commands, so answer i of either one belongs to names[i].
        calls.push_back(call("write_channel_config", {{"channel", n}, {"config", {{"x", 1}}}}));
        calls.push_back(call("launch_channel_login", {{"channel", n}}));
    }
    calls.push_back({{"wait", true}});
    calls.push_back(call("write_channel_config", {{"channel", "demo"}}));  // config is required
    auto r = run_ipc(w.h, calls);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(r.answer("write_channel_config", i)["err"], "invalid channel name") << names[i];
        EXPECT_EQ(r.answer("launch_channel_login", i)["err"], "invalid channel name") << names[i];
    }
    // The nine names use the answers 0 to 8; this is the tenth write, the one without a config.
    EXPECT_TRUE(r.answer("write_channel_config", names.size()).contains("err"));
    // Compared as text, so even a rewrite with equal content but other spacing would be noticed.
    EXPECT_EQ(w.h.read(kConfig), before);
    EXPECT_TRUE(w.h.tool_calls().empty());

    // A file that cannot be read as JSON, or a section that is no object, is reported and kept.
    for (const std::string& damaged :
         {std::string("{\"channels\": {"), std::string(R"({"channels": [1]})"), std::string(R"([1, 2])")}) {
        // The three texts are a cut-off object, a channels section that is an array, and a
        // document whose root is an array. Replacing any of them with a new object would destroy
        // what the user still has.
        w.h.write(kConfig, damaged);
        auto d = run_ipc(w.h, {call("write_channel_config", {{"channel", "demo"}, {"config", {{"x", 1}}}})});
        EXPECT_TRUE(d.answer("write_channel_config").contains("err")) << damaged;
        EXPECT_EQ(w.h.read(kConfig), damaged);
    }
}

TEST(ChannelsIpc, LoginOpensTerminalWithTheTrimmedName) {
    World w;
    // Stands in for the system's osascript, so that no real terminal window opens during the test.
    w.h.fake_tool("osascript", "");
    auto r = run_ipc(w.h, {call("launch_channel_login", {{"channel", " wechat-work_1 "}})});
    EXPECT_TRUE(r.answer("launch_channel_login")["ok"].is_null()) << r.answer("launch_channel_login");
    std::string script;
    // The script may appear after the answer, so the test looks for it up to 200 times, 25 ms
    // apart, about five seconds in all, and stops as soon as it has content.
    for (int i = 0; i < 200 && script.empty(); ++i) {
        // The whole temporary folder is searched because the script's subfolder is not known here.
        for (const auto& e : stdfs::recursive_directory_iterator(w.h.root() / "tmp"))
            if (e.path().filename() == "vostrelk_terminal_cmd.sh") script = w.h.read(e.path());
        if (script.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The line breaks on both sides show that the command fills its line: the name is trimmed and
    // nothing follows it.
    EXPECT_NE(script.find("\nvostrelk channels login --channel wechat-work_1\n"), std::string::npos) << script;
}

TEST(PluginsIpc, ListInstallAndSwitches) {
    World w;
    // Blanks and shell characters are in the package text on purpose: it has to arrive as one
    // argument, which it would not if a shell read the command.
    const std::string pkg = "@acme/channel-x@1.2.3 ; rm -rf ~ $(id)";
    // The two list outcomes are a log line before the JSON and no output at all. For uninstalling
    // x and disabling x no outcome is set.
    w.tool.scenario(
        {{"plugins list --json", {{{"stdout", "loading...\n{\"plugins\": [{\"id\": \"x\"}]}\n"}}, {{"stdout", ""}}}},
         {"plugins install *", {{"stdout", "installed\n"}}},
         {"plugins uninstall gone", {{"stderr", "not installed\n"}, {"exit", 1}}},
         {"plugins enable *", {{"stdout", "whatever\n"}}}});
    auto r = run_ipc(w.h, {call("list_plugins"),
                           {{"wait", true}},
                           call("list_plugins"),
                           {{"wait", true}},
                           call("install_channel_plugin", {{"package", pkg}}),
                           {{"wait", true}},
                           call("uninstall_channel_plugin", {{"id", "x"}}),
                           {{"wait", true}},
                           call("uninstall_channel_plugin", {{"id", "gone"}}),
                           {{"wait", true}},
                           call("enable_channel_plugin", {{"id", "x"}}),
                           {{"wait", true}},
                           call("disable_channel_plugin", {{"id", "x"}}),
                           {{"wait", true}},
                           call("install_channel_plugin", {{"package", "--registry=http://evil"}}),
                           {{"wait", true}},
                           call("enable_channel_plugin", {{"id", "-x"}}),
                           {{"wait", true}},
                           call("install_channel_plugin")});
    EXPECT_EQ(r.answer("list_plugins", 0)["ok"].dump(), R"({"plugins":[{"id":"x"}]})");
    // Empty output with a normal exit is still an error for a query, reported with length 0 and an
    // empty excerpt.
    EXPECT_EQ(r.answer("list_plugins", 1)["err"], "No JSON object found in CLI output (len=0, first 200 chars=)");
    EXPECT_EQ(r.answer("install_channel_plugin", 0)["ok"], "installed\n");
    // Uninstalling and switching answer only true or an error; what the tool printed goes to the
    // page as log lines. Installing returns the output itself.
    EXPECT_EQ(r.answer("uninstall_channel_plugin", 0)["ok"], true);
    EXPECT_EQ(r.answer("uninstall_channel_plugin", 1)["err"], "not installed");
    EXPECT_EQ(r.answer("enable_channel_plugin", 0)["ok"], true);
    EXPECT_EQ(r.answer("disable_channel_plugin")["ok"], true);
    // A package or id that starts with "-" would be read by the tool as an option, here one that
    // changes where packages come from.
    EXPECT_EQ(r.answer("install_channel_plugin", 1)["err"], "invalid plugin package: --registry=http://evil");
    EXPECT_EQ(r.answer("enable_channel_plugin", 1)["err"], "invalid plugin id: -x");
    EXPECT_TRUE(r.answer("install_channel_plugin", 2).contains("err"));
    // Seven runs for ten calls: the two values that start with "-" and the install without a
    // package never reach the tool.
    EXPECT_EQ(w.tool.argvs(), (std::vector<std::vector<std::string>>{{"plugins", "list", "--json"},
                                                                     {"plugins", "list", "--json"},
                                                                     {"plugins", "install", pkg},
                                                                     {"plugins", "uninstall", "x"},
                                                                     {"plugins", "uninstall", "gone"},
                                                                     {"plugins", "enable", "x"},
                                                                     {"plugins", "disable", "x"}}));
    // The two "ok" lines belong to uninstalling and disabling x, the runs without a set outcome.
    // The output of the list query is not streamed, so "loading..." is not among them.
    EXPECT_EQ(lines_of(r), (std::vector<std::string>{"installed", "ok", "not installed", "whatever", "ok"}));
    EXPECT_NE(r.stderr_text.find("[channels] uninstall_channel_plugin 'gone' 失败: not installed"), std::string::npos);
}

}  // namespace
