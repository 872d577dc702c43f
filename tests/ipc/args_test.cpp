// The strict argument reader as the front end meets it: through real commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "test_home.h"

using testing_support::call;
using testing_support::run_ipc;
using testing_support::TempHome;
namespace stdfs = std::filesystem;

namespace {

TEST(ArgsIpc, UnsignedStepRefusesFloatNegativeOutOfRangeAndText) {
    TempHome h;
    // The wording separates two kinds of refusal. A fraction or a text has the wrong type, and "2"
    // is not converted; -1 and 4294967296 are integers outside the range. The last is 2^32, one
    // more than the largest u32.
    const std::vector<std::pair<json, std::string>> cases = {
        {1.5, "invalid type: floating point `1.5`, expected u32"},
        {-1, "invalid value: integer `-1`, expected u32"},
        {4294967296LL, "invalid value: integer `4294967296`, expected u32"},
        {"2", "invalid type: string \"2\", expected u32"},
    };
    std::vector<json> input;
    // The other argument is a valid text, so step is the one thing left to refuse.
    for (const auto& [step, _] : cases)
        input.push_back(call("download_no_save", {{"url", "http://127.0.0.1:9/x"}, {"step", step}}));
    auto r = run_ipc(h, input);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Answers of asynchronous calls may arrive in any order: look for each text.
        bool found = false;
        // Compares the expected text with each of the four answers. value() gives an empty string
        // for an answer without an error, which then simply doesn't match.
        for (std::size_t n = 0; n < cases.size(); ++n)
            found |= r.answer("download_no_save", n).value("err", "") ==
                     "invalid args `step` for command `download_no_save`: " + cases[i].second;
        EXPECT_TRUE(found) << cases[i].second;
    }
    // The body never ran: no download was logged.
    EXPECT_TRUE(r.events("deploy:progress").empty());
}

// The same rules with a smaller range: a u16 ends at 65535, so 70000 is refused by value like -1,
// while 1.5 is refused by type. Here the answers are matched to the calls by position.
TEST(ArgsIpc, PortRefusesFloatNegativeAndOutOfRange) {
    TempHome h;
    auto r = run_ipc(h, {call("check_port_available", {{"port", 1.5}}), call("check_port_available", {{"port", -1}}),
                         call("check_port_available", {{"port", 70000}})});
    const std::string prefix = "invalid args `port` for command `check_port_available`: ";
    EXPECT_EQ(r.answer("check_port_available", 0)["err"], prefix + "invalid type: floating point `1.5`, expected u16");
    EXPECT_EQ(r.answer("check_port_available", 1)["err"], prefix + "invalid value: integer `-1`, expected u16");
    EXPECT_EQ(r.answer("check_port_available", 2)["err"], prefix + "invalid value: integer `70000`, expected u16");
}

// A NUL would cut the text where it becomes a path or a process argument; every command
// refuses it before its body runs, wherever the text sits in the argument.
TEST(ArgsIpc, TextHoldingNulIsRefusedBeforeTheBodyRuns) {
    TempHome h;
    // The explicit length is what puts the NUL in. Built from the literal alone, the string would
    // end at that NUL and be empty.
    const std::string nul("\0", 1);
    // Text cut at the NUL would leave exactly this path, with ".tail" gone. Its absence at the end
    // shows that no shortened path was used.
    const std::string dest = (h.home() / "out.bin").string();
    struct Case {
        json input;
        std::string cmd, key, shown;
    };
    // The NUL moves deeper from case to case: a plain string, an element of a list, a nested value
    // and finally the name of an object key. A check of top-level strings alone would miss the
    // last three.
    const std::vector<Case> cases = {
        {call("install_vostrelk_via_npm", {{"installDir", (h.home() / "inst").string() + nul + "x"},
                                           {"nodePath", "/usr/bin/node"},
                                           {"version", "1.0.0"}}),
         "install_vostrelk_via_npm", "installDir", (h.home() / "inst").string() + "\\u0000x"},
        {call("download_to_file", {{"url", "http://127.0.0.1:9/x"}, {"destPath", dest + nul + ".tail"}, {"step", 1}}),
         "download_to_file", "destPath", dest + "\\u0000.tail"},
        {call("remove_channel", {{"channel", "telegram" + nul + "x"}}), "remove_channel", "channel",
         "telegram\\u0000x"},
        {call("add_channel", {{"channel", "telegram"}, {"flags", {"--token", "a" + nul + "b"}}}), "add_channel",
         "flags", "a\\u0000b"},
        {call("write_channel_config", {{"channel", "telegram"}, {"config", {{"nested", {{"k", "v" + nul}}}}}}),
         "write_channel_config", "config", "v\\u0000"},
        {call("write_channel_config", {{"channel", "telegram"}, {"config", {{"k" + nul, 1}}}}), "write_channel_config",
         "config", "k\\u0000"},
    };
    std::vector<json> input;
    for (const auto& c : cases) input.push_back(c.input);
    auto r = run_ipc(h, testing_support::in_turn(input));
    // Counts the answers already taken per command. write_channel_config occurs twice, so its
    // cases take answers 0 and 1; this pairing relies on the calls running in turn.
    std::map<std::string, int> seen;
    for (const auto& c : cases) {
        const auto a = r.answer(c.cmd, seen[c.cmd]++);
        EXPECT_EQ(a.value("err", ""), "invalid args `" + c.key + "` for command `" + c.cmd +
                                          "`: invalid value: string \"" + c.shown +
                                          "\", expected a string without NUL characters")
            << a.dump();
    }
    EXPECT_FALSE(stdfs::exists(dest));
    EXPECT_FALSE(stdfs::exists(h.home() / "inst"));
    // The channel commands would have to write here, so a missing file shows that none of them got
    // that far.
    EXPECT_FALSE(stdfs::exists(h.home() / ".vostrelk" / "vostrelk.json"));
    EXPECT_TRUE(r.events("deploy:log").empty());
}

// A relative place to install, write or unpack would land in whatever folder the process
// runs in; every such argument is refused before the body runs, with the key named.
TEST(ArgsIpc, PlacesToInstallWriteOrUnpackMustBeAbsolute) {
    TempHome h;
    const std::string url = "http://127.0.0.1:9/x";
    // An absolute path, so silent_install_node has just its installDir to complain about.
    const std::string archive = (h.root() / "node.tar.gz").string();
    const json candidates = json::array({{{"url", url}, {"eventId", 1}, {"sampleUrl", url}}});
    struct Case {
        std::string cmd, key, value;
        json args;  // the others, all valid
    };
    // Besides plain relative names, the list holds an empty string and "~/rel". The tilde is not
    // expanded, so that path counts as relative too.
    const std::vector<Case> cases = {
        {"save_install_path", "installPath", "../../OUT/rel", json::object()},
        {"save_install_path", "installPath", "", json::object()},
        {"save_install_path", "installPath", "~/rel", json::object()},
        {"install_vostrelk_via_npm", "installDir", "relinst", {{"nodePath", "/usr/bin/node"}, {"version", "1.0.0"}}},
        {"install_vostrelk_via_npm_progress",
         "installDir",
         "relinst",
         {{"nodePath", "/usr/bin/node"}, {"version", "1.0.0"}}},
        {"silent_install_node", "installDir", "reltools", {{"archivePath", archive}}},
        {"ensure_path_env", "dir", "relbin", json::object()},
        {"install_member_deps_snapshot", "installDir", "relsnap", {{"manifestJson", "{}"}}},
        {"install_cli_upgrade_tiered", "installDir", "relup", {{"manifestJson", "{}"}, {"useCdnSnapshot", false}}},
        {"download_update", "savePath", "rel.tar.zst", {{"url", url}, {"expectedMd5", "x"}}},
        {"download_to_file", "destPath", "rel.bin", {{"url", url}, {"step", 1}}},
        {"select_best_deploy_source", "npmrcPath", "rel/.npmrc", {{"sourceType", "npm"}, {"candidates", candidates}}},
    };
    std::vector<json> input;
    for (const auto& c : cases) {
        // Works on a copy: the bad value is added under its key for this call, and the case itself
        // stays as it was.
        json args = c.args;
        args[c.key] = c.value;
        input.push_back(call(c.cmd, args));
    }
    // Directory iteration has no fixed order, so the names are sorted; otherwise two equal trees
    // could compare as different. Names are compared, not contents.
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : stdfs::recursive_directory_iterator(h.home())) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Taken before the run, so that files the test home already holds are not mistaken for written
    // ones.
    const auto before = listing();
    auto r = run_ipc(h, testing_support::in_turn(input));
    std::map<std::string, int> seen;
    for (const auto& c : cases) {
        // save_install_path has three cases and takes answers 0, 1 and 2 in the order of the list.
        const auto a = r.answer(c.cmd, seen[c.cmd]++);
        // dump() quotes and escapes the value just as the message does, so the empty path is
        // expected as a pair of quotes.
        EXPECT_EQ(a.value("err", ""), "invalid args `" + c.key + "` for command `" + c.cmd +
                                          "`: invalid value: string " + json(c.value).dump() +
                                          ", expected an absolute path")
            << a.dump();
    }
    // Nothing was written where the runner runs (its home), nor stored as the install path.
    EXPECT_EQ(listing(), before);
    // The first case climbs two levels up, which leads out of the home that listing() walks. That
    // place needs a look of its own.
    EXPECT_FALSE(stdfs::exists(h.root().parent_path() / "OUT"));
    EXPECT_TRUE(r.events("deploy:log").empty());
}

}  // namespace
