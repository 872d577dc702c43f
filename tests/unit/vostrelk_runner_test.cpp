// The tool runner against the stand-in tool, in a private HOME applied to this process.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <csignal>
#include <fstream>
#include <future>
#include <sstream>

#include "commands/cli/tool_output.h"
#include "commands/vostrelk_sdk/doctor.h"
#include "commands/vostrelk_sdk/gateway.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "core/text.h"
#include "fake_tool.h"
#include "recording_app.h"
#include "test_home.h"

namespace runner = commands::vostrelk_sdk::runner;
namespace doctor = commands::vostrelk_sdk::doctor;
using testing_support::FakeTool;
using testing_support::TempHome;

namespace {

// The application log while it lives.
class LogCapture {
public:
    // The sink keeps a reference to out_, so out_ has to be declared before sink_: members are
    // built in declaration order.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        // Message text alone, without time or level, so the tests can search for exact strings.
        sink_->set_pattern("%v");
        vk::log::add_sink(sink_);
    }
    ~LogCapture() { vk::log::remove_sink(sink_); }
    // Returns all that was logged since construction, not just the part since the last call, so a
    // later search can also match text from an earlier run.
    std::string text() {
        sink_->flush();
        return out_.str();
    }

private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// A home with the stand-in deployed and applied to this process.
struct Deployed {
    // The tool is built from the home, so home must stay the first member. The constructor body
    // runs once both exist.
    TempHome home;
    FakeTool tool{home};
    Deployed() {
        tool.deploy();
        home.apply_to_process();
    }
};

// The cases pin these rules: ESC followed by "[" is removed up to and including the next letter,
// or to the end of the text if no letter comes. "~" is no letter, so in ESC "[2~abc" the "a" ends
// the sequence and "bc" is left. An ESC without "[" loses just itself, which is why the title
// sequence keeps its "]0;title".
TEST(Runner, StripAnsi) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x1b[31mred\x1b[0m", "red"},
        {"a\x1b"
         "Xb",
         "aXb"},
        {"a\x1b", "a"},
        {"\x1b[12", ""},
        {"\x1b[2~abc", "bc"},
        {"\x1b]0;title", "]0;title"},
        {"中文\x1b[1m字", "中文字"},
        {"\x1b\x1b[0mx", "x"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(runner::strip_ansi(in), want) << in;
}

TEST(Runner, DisplayCutAndMask) {
    // Exactly 2000 bytes is still within the limit and gets no marker.
    EXPECT_EQ(runner::display_cut(std::string(2000, 'a')), std::string(2000, 'a'));
    std::string s = std::string(1998, 'a') + "中";  // 2001 bytes, the last character from byte 1999
    // Cutting at byte 2000 would keep two of the character's three bytes, so the cut moves back to
    // 1998. The marker is added on top of the limit.
    EXPECT_EQ(runner::display_cut(s), std::string(1998, 'a') + "...(截断)");
    // Neighbouring matches are masked one by one: "abcdabcd" gives two groups of three stars.
    EXPECT_EQ(vk::secrets::mask_value("k=abcd;abcdabcd", "abcd"), "k=***;******");
    EXPECT_EQ(vk::secrets::mask_value("abc", ""), "abc");
    // A key too short to mask is not searched for: it would blank those letters in every word.
    EXPECT_EQ(vk::secrets::mask_value("Failed to execute: no such file", "e"), "Failed to execute: no such file");
    // Three bytes is still too short; the four-byte key above is masked.
    EXPECT_EQ(vk::secrets::mask_value("k=abc;abcabc", "abc"), "k=abc;abcabc");
    // On a command line such a key is masked by its place instead.
    EXPECT_EQ(vk::secrets::shown_args({"onboard", "--api-key", "e", "--key=e", "execute", "e=x"}, {"e"}),
              (std::vector<std::string>{"onboard", "--api-key", "***", "--key=***", "execute", "e=x"}));
}

TEST(Runner, RoutesAndDisplayForms) {
    TempHome bare;
    bare.apply_to_process();
    // Nothing deployed and nothing on PATH: the bare name is what is started.
    EXPECT_EQ(runner::format_cmd("vostrelk", {"gateway", "stop"}), "vostrelk gateway stop");
    // A program given as a path is quoted even without a space in it, unlike the bare name above.
    // An argument is quoted for a space but not for a tab.
    EXPECT_EQ(runner::format_cmd("/x/vostrelk", {"a b", "c\td"}), "\"/x/vostrelk\" \"a b\" c\td");
    // The script extension is matched by case: ".MJS" is started directly, without node.
    EXPECT_EQ(runner::build_command("script.MJS", {}).argv, (std::vector<std::string>{"script.MJS"}));
    const auto node = FakeTool::machine_node();
    // A name that is nothing but the extension counts as a script too. The expected order is node,
    // its flag, the script, then the caller's arguments.
    for (const char* script : {"x.js", ".js", "y.mjs"}) {
        auto argv = runner::build_command(script, {"1"}).argv;
        EXPECT_EQ(argv, (std::vector<std::string>{node, runner::kNodeFlag, script, "1"})) << script;
    }

    // From here on the process uses the second home, so the same name "vostrelk" must now resolve
    // to the deployed copy.
    Deployed d;
    const auto bin = d.home.home() / "revirizirer/tools/node-v22.14.0-darwin-x64/bin";
    const auto mjs = d.home.home() / "revirizirer/tools/vostrelk/node_modules/vostrelk/vostrelk.mjs";
    // The bare name expands to the deployed node plus the tool's entry script. Both paths are
    // quoted, the flag and plain arguments are not.
    EXPECT_EQ(runner::format_cmd("vostrelk", {"gateway", "stop"}), "\"" + (bin / "node").string() +
                                                                       "\" --disable-warning=ExperimentalWarning \"" +
                                                                       mjs.string() + "\" gateway stop");
    auto spec = runner::build_command("vostrelk", {"--version"});
    EXPECT_EQ(spec.argv,
              (std::vector<std::string>{(bin / "node").string(), runner::kNodeFlag, mjs.string(), "--version"}));
    auto path = vk::proc::env_get(*spec.env, "PATH");
    // The deployed bin directory comes first, so a child looking up node by name finds that copy
    // before one elsewhere on PATH.
    EXPECT_EQ(*path, bin.string() + ":" + vk::proc::effective_path());
    EXPECT_EQ(vk::proc::env_get(*spec.env, "HOME"), d.home.home().string());
    auto gw = commands::vostrelk_sdk::gateway::spawn_command();
    // Only the tail is compared, because the elements before it are the launcher already checked
    // above.
    EXPECT_EQ(std::vector<std::string>(gw.argv.end() - 2, gw.argv.end()),
              (std::vector<std::string>{"gateway", "--allow-unconfigured"}));
}

TEST(Runner, MegabytesComeBackWholeWhileTheLogIsCut) {
    Deployed d;
    // 10 bytes times 500000 is 5,000,000 on stdout, with 300,000 more on stderr. Both are far
    // larger than a pipe holds, so a runner that left one stream unread while waiting on the other
    // could stall.
    d.tool.scenario(
        {{"big", {{"stdout", "0123456789"}, {"stdout_repeat", 500000}, {"stderr", "e"}, {"stderr_repeat", 300000}}}});
    LogCapture log;
    auto out = runner::run_cmd({"big"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->size(), 5'000'000u);
    const std::string text = log.text();
    auto at = text.find("[runner] stdout:\n");
    ASSERT_NE(at, std::string::npos);
    // The heading with its newline is 17 bytes, so at + 17 is where the output starts. The output
    // has no newline of its own, so the next one ends the record.
    auto end = text.find('\n', at + 17);
    std::string shown = text.substr(at + 17, end - at - 17);
    // Holds exactly when the shown text begins with the ten digits; the rest is compared with
    // itself.
    EXPECT_EQ(shown, std::string("0123456789").substr(0, 10) + shown.substr(10));
    EXPECT_EQ(shown.size(), 2000 + std::string("...(截断)").size());
    EXPECT_TRUE(vk::text::ends_with(shown, "...(截断)"));
    // Well above two cut streams and far below the 5.3 million bytes produced, so no other record
    // may carry the output whole either.
    EXPECT_LT(text.size(), 20'000u);

    auto timed = runner::run_cmd_raw_with_timeout("vostrelk", {"big"}, 60);
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->stdout_text.size(), 5'000'000u);
    EXPECT_EQ(timed->stderr_text.size(), 300'000u);
}

// A pipe reaches its end only when the last process holding the write side closes it. The
// grandchild keeps it open for 600 seconds after the tool itself has exited, so a runner that
// waits for the end of the pipes would be stuck that long.
TEST(Runner, GrandchildHoldingThePipesDoesNotHangTheRun) {
    Deployed d;
    d.tool.scenario(
        {{"gateway start", {{"stdout", "started\n"}, {"actions", {{{"do", "hold_pipes"}, {"seconds", 600}}}}}}});
    // Run on another thread so that the wait below can give up after 60 seconds.
    auto fut = std::async(std::launch::async, [] { return runner::run_cmd_raw("vostrelk", {"gateway", "start"}); });
    const bool finished = fut.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    int pid = 0;
    std::ifstream(d.tool.state_dir() / "grandchild.pid") >> pid;
    // Must come before the assertion: a future from std::async waits in its destructor, so leaving
    // the test early with the pipes still held would block. The pid stays 0 if the file is
    // missing, and kill(0) would signal the test's own process group.
    if (pid > 0) ::kill(pid, SIGKILL);
    ASSERT_TRUE(finished) << "the run waited for the grandchild";
    auto r = fut.get();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->stdout_text, "started\n");
}

TEST(Runner, FailuresOfTheLoggedAndTimedRuns) {
    Deployed d;
    d.tool.scenario({
        {"blank", {{"stderr", "  \x1b[31m  \n"}, {"exit", 2}}},
        {"two", {{"stderr", "\x1b[1m \x1b[0m"}, {"exit", 2}}},
        {"msg", {{"stderr", "\x1b[31mbad thing\x1b[0m\n"}, {"exit", 3}}},
        {"killed", {{"signal", "SIGKILL"}}},
        {"hang", {{"stdout", "x"}, {"hang", true}}},
        {"quiet", json::object()},
    });
    LogCapture log;
    // Trimming leaves just the colour code, and stripping that leaves nothing, so the general
    // message is used.
    EXPECT_EQ(runner::run_cmd({"blank"}).error(), "Command failed with no error output");
    EXPECT_NE(log.text().find("exit_code=Some(2)"), std::string::npos);
    EXPECT_NE(log.text().find("stderr=<empty>"), std::string::npos);
    // Shows that trimming comes before stripping: the escapes shield the space from the trim, so
    // one space remains and counts as a message.
    EXPECT_EQ(runner::run_cmd({"two"}).error(), " ");
    EXPECT_EQ(runner::run_cmd({"msg"}).error(), "bad thing");
    EXPECT_FALSE(runner::run_cmd({"killed"}));
    EXPECT_NE(log.text().find("exit_code=None"), std::string::npos);
    auto quiet = runner::run_cmd({"quiet"});
    ASSERT_TRUE(quiet);
    EXPECT_EQ(*quiet, "");

    auto raw = runner::run_cmd_raw("vostrelk", {"killed"});
    // The raw run reports a failed tool as a value, with success false; a death by signal has no
    // exit code.
    ASSERT_TRUE(raw);
    EXPECT_FALSE(raw->success);
    EXPECT_FALSE(raw->code.has_value());

    auto t = runner::run_cmd_raw_with_timeout("vostrelk", {"hang"}, 1);
    // The output "x" written before the limit is not part of the error.
    EXPECT_EQ(t.error(), "命令超时 (1s) 已终止: " + runner::format_cmd("vostrelk", {"hang"}));
    EXPECT_NE(log.text().find("[runner] 命令超时 (1s)，强制终止: cmd="), std::string::npos);
    // Zero does not mean "no limit": with this answer such a run would never come back.
    EXPECT_FALSE(runner::run_cmd_raw_with_timeout("vostrelk", {"hang"}, 0));

    auto missing = runner::run_cmd_raw_with_timeout("/nonexistent/prog", {}, 5);
    EXPECT_EQ(missing.error(), "Failed to spawn /nonexistent/prog: No such file or directory (os error 2)");
    auto gw = commands::vostrelk_sdk::gateway::run_subcmd_with_args({"quiet"});
    ASSERT_TRUE(gw);
    // A run that printed nothing gives a single newline here, not an empty string.
    EXPECT_EQ(gw->first, "\n");
    EXPECT_TRUE(gw->second);
}

TEST(Runner, StreamedRunSendsLinesAndCollectsThem) {
    Deployed d;
    d.tool.scenario({
        // "one\r\n   \n" ESC "[32mtwo" ESC "[0m\n\xff\xfe bad\n"
        {"stream ok", {{"stdout_b64", "b25lDQogICAKG1szMm10d28bWzBtCv/+IGJhZAo="}, {"stderr", "\n  \nwarn\n"}}},
        {"stream fail", {{"stdout", "x\n"}, {"stderr", " reason \n"}, {"exit", 1}}},
        // "Error: no access to /home/Jos\xe9\n": a folder name written in Latin-1
        {"stream latin1", {{"stderr_b64", "RXJyb3I6IG5vIGFjY2VzcyB0byAvaG9tZS9Kb3PpCg=="}, {"exit", 1}}},
    });
    testing_support::RecordingApp app;
    auto out = runner::run_cmd_with_logs(app, {"stream", "ok"});
    ASSERT_TRUE(out) << out.error();
    // A line that is no UTF-8 comes through with its bad bytes replaced, not dropped.
    EXPECT_EQ(*out, "one\n   \n\x1b[32mtwo\x1b[0m\n\uFFFD\uFFFD bad\n");
    std::vector<std::string> lines;
    for (const auto& e : app.events("deploy:log")) {
        // The event carries nothing but the line, so it does not say which stream the line came
        // from.
        EXPECT_EQ(e.payload.size(), 1u);
        lines.push_back(e.payload["line"]);
    }
    // Lines of the two streams may arrive in either order, so they are compared sorted. Unlike the
    // returned text, the events lack the blank lines and escapes but include stderr's "warn".
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "warn", "\uFFFD\uFFFD bad"}));
    // The error is the trimmed stderr; the "x" from stdout is left out.
    EXPECT_EQ(runner::run_cmd_with_logs(app, {"stream", "fail"}).error(), "reason");
    EXPECT_EQ(runner::run_cmd_with_logs(app, {"stream", "latin1"}).error(), "Error: no access to /home/Jos\uFFFD");
}

TEST(Doctor, RecordTimeOutsAndLogLines) {
    Deployed d;
    std::string report(5000, 'r');
    d.tool.scenario({{"doctor --non-interactive", {{"stdout", report}, {"stderr_b64", "/w=="}, {"exit", 1}}},
                     {"doctor --fix --non-interactive", {{"hang", true}}}});
    LogCapture log;
    auto r = doctor::run_non_interactive();
    // Exit code 1 is still a result: the caller gets the code and both streams.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->code, 1);
    EXPECT_EQ(r->out, report);
    // The caller gets the raw byte, while the log further down shows the replacement character in
    // its place.
    EXPECT_EQ(r->err, "\xff");
    const std::string text = log.text();
    EXPECT_NE(text.find("[doctor] 执行完成: exit_code=1"), std::string::npos);
    EXPECT_NE(text.find("[doctor] stdout:\n" + std::string(2000, 'r') + "...(截断)"), std::string::npos);
    EXPECT_NE(text.find("[doctor] stderr:\n\xEF\xBF\xBD"), std::string::npos);

    // The limits are shortened for the test; the texts are the variants' own.
    for (const auto* base : {&doctor::check_variant(), &doctor::fix_variant()}) {
        // A copy, so the shared variant keeps its real limit for the checks below.
        auto v = *base;
        v.limit = std::chrono::seconds(1);
        if (v.label == "[doctor]") v.args = {"doctor", "--fix", "--non-interactive"};  // the hanging answer
        auto t = doctor::run_variant(v);
        // The text is fixed in the variant, not built from the limit: it still names 30 or 120
        // seconds after a one-second run.
        EXPECT_EQ(t.error(), base->timeout_text);
    }
    EXPECT_EQ(doctor::check_variant().timeout_text, "vostrelk doctor 超时 (30s)，已终止。可能是系统环境诊断命令阻塞。");
    EXPECT_EQ(doctor::fix_variant().timeout_text, "vostrelk doctor --fix 超时 (120s)，已终止。");
    EXPECT_EQ(doctor::fix_variant().limit, std::chrono::seconds(120));
    // The log line, in contrast, names the limit that was really applied.
    EXPECT_NE(log.text().find("[doctor] --fix 执行超时 (1s)，强制终止子进程 pid="), std::string::npos);
}

}  // namespace

namespace {

TEST(CliEmitLog, StripsAndDropsBlankLines) {
    testing_support::RecordingApp app;
    LogCapture log;
    for (const char* line : {"  \x1b[32mready\x1b[0m ", " \x1b[0m \t", ""}) commands::cli::emit_tool_output(app, line);
    auto events = app.events("deploy:log");
    ASSERT_EQ(events.size(), 1u);
    // Only the escapes go; the two leading spaces and the trailing one stay.
    EXPECT_EQ(events[0].payload.dump(), R"({"line":"  ready "})");
    // Recorded once, by the back end (the page no longer writes the lines it is sent); blank lines not at all.
    const auto text = log.text();
    const auto at = text.find("[deploy]   ready");
    ASSERT_NE(at, std::string::npos) << text;
    // The match is 16 bytes long, so this search begins right behind it and finds a second copy if
    // there is one.
    EXPECT_EQ(text.find("ready", at + 16), std::string::npos) << text;
    EXPECT_EQ(text.find("[deploy]", at + 1), std::string::npos) << text;
}

}  // namespace
