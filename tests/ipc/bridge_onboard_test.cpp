// Onboarding through ipc-runner against the stand-in tool.
#include <gtest/gtest.h>

#include "fake_tool.h"
#include "test_home.h"

using testing_support::call;
using testing_support::FakeTool;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

// Runs run_onboard against the fake tool and checks its three results: the argument list the tool
// received, the answer together with the deploy:log and deploy:error events, and the gateway keys
// written to vostrelk.json. The tool is scripted to echo the key or to fail in chosen ways. The
// key is one distinctive text, so a plain search over all that the runner printed finds any place
// where it was not masked.
const std::string kKey = "sk-SECRET-4242";

// The arguments that all auth choices share, in the order the tool gets them. Anything that
// depends on the choice comes after them, so the cases only append to this list.
std::vector<std::string> fixed_rows(const std::string& choice, int port) {
    return {"onboard", "--non-interactive", "--accept-risk",      "--mode",         "local",    "--auth-choice",
            choice,    "--gateway-port",    std::to_string(port), "--gateway-bind", "loopback", "--daemon-runtime",
            "node",    "--skip-skills"};
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every text the runner printed (events and answers) and the application log.
std::string everything(const testing_support::IpcRun& r) {
    std::string all = r.stderr_text;
    // The key has no character that JSON escapes, so it would appear unchanged in the dumped lines
    // and a text search is enough.
    for (const auto& l : r.lines) all += l.dump() + "\n";
    return all;
}

// The tool needs the real key, so its argument lists hold it in plain text, while events, answers
// and log must show only the mask.
TEST(OnboardIpc, ArgumentListsByAuthChoiceWithTheKeyMaskedEverywhere) {
    TempHome h;
    FakeTool tool(h);
    tool.deploy();
    // The tool echoes the key on both streams, as some versions do.
    tool.scenario({{"onboard *", {{"stdout", "configured key " + kKey + "\n"}, {"stderr", "note: " + kKey + "\n"}}}});
    struct Case {
        json args;
        std::vector<std::string> want;
    };
    // What decides the extra arguments: "skip" drops the key; "custom-api-key" passes key, base
    // URL and compatibility and leaves out the empty modelId; "ollama" passes only the base URL
    // although a key was given. Other choices pass the key behind the flag named in cliFlag and
    // ignore baseUrl; with an empty cliFlag the key is not passed at all.
    const std::vector<Case> cases = {
        {{{"authChoice", "skip"}, {"apiKey", kKey}, {"port", 20001}, {"installDaemon", true}},
         plus(fixed_rows("skip", 20001), {"--install-daemon"})},
        {{{"authChoice", "custom-api-key"},
          {"apiKey", kKey},
          {"baseUrl", "http://127.0.0.1:9/v1"},
          {"compatibility", "openai"},
          {"modelId", ""},
          {"port", 20002},
          {"installDaemon", false}},
         plus(fixed_rows("custom-api-key", 20002),
              {"--custom-api-key", kKey, "--secret-input-mode", "plaintext", "--custom-base-url",
               "http://127.0.0.1:9/v1", "--custom-compatibility", "openai"})},
        {{{"authChoice", "ollama"},
          {"apiKey", kKey},
          {"baseUrl", "http://127.0.0.1:11434"},
          {"port", 20003},
          {"installDaemon", false}},
         plus(fixed_rows("ollama", 20003), {"--custom-base-url", "http://127.0.0.1:11434"})},
        {{{"authChoice", "openai-api-key"},
          {"apiKey", kKey},
          {"cliFlag", "--openai-api-key"},
          {"baseUrl", "http://ignored"},
          {"port", 20004},
          {"installDaemon", false}},
         plus(fixed_rows("openai-api-key", 20004), {"--openai-api-key", kKey, "--secret-input-mode", "plaintext"})},
        {{{"authChoice", "openai-api-key"},
          {"apiKey", kKey},
          {"cliFlag", ""},
          {"port", 20005},
          {"installDaemon", false}},
         fixed_rows("openai-api-key", 20005)},
    };
    std::vector<json> input;
    for (const auto& c : cases) {
        input.push_back(call("run_onboard", c.args));
        // One run at a time, so that the recorded argument list i belongs to case i.
        input.push_back({{"wait", true}});
    }
    auto r = run_ipc(h, input);
    auto argvs = tool.argvs();
    // The loop below indexes the recorded lists by case, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(argvs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(r.answer("run_onboard", i)["ok"], true) << i << r.answer("run_onboard", i).dump();
        EXPECT_EQ(argvs[i], cases[i].want) << i;
    }
    const std::string all = everything(r);
    // The message is built only when the check fails, so find has a real position then. It shows
    // 400 characters from 300 before the key: a key at 1000 gives the text from 700 on, one at 120
    // gives it from the start.
    EXPECT_EQ(all.find(kKey), std::string::npos)
        << "the key leaked: " << all.substr(all.find(kKey) > 300 ? all.find(kKey) - 300 : 0, 400);
    // The masked command, the tool's echoed output and the success line reached the front end.
    auto logs = r.events("deploy:log");
    // The events of all five runs are mixed in one list, so one match for each is enough. The
    // command can match only in the custom-api-key case, the one that passes that flag.
    bool command_shown = false, output_shown = false;
    for (const auto& e : logs) {
        if (e.value("i18n_key", "") == "cli.onboard_command" &&
            e["i18n_params"]["command"].get<std::string>().find("--custom-api-key *** --secret-input-mode") !=
                std::string::npos)
            command_shown = true;
        if (e["line"] == "configured key ***") output_shown = true;
    }
    EXPECT_TRUE(command_shown);
    EXPECT_TRUE(output_shown);
    EXPECT_NE(r.stderr_text.find("[cli] run_onboard: "), std::string::npos);
    // The tool ran with the deployed Node.js, the flag and the entry script.
    auto first = tool.calls().at(0);
    EXPECT_NE(first["script"].get<std::string>().find("revirizirer/tools/vostrelk/node_modules/vostrelk/vostrelk.mjs"),
              std::string::npos);
    // rfind with position 0 looks only at the start of the text, so 0 means that PATH begins with
    // the deployed Node.js folder, ahead of whatever else is on it.
    EXPECT_EQ(first["env"]["PATH"].get<std::string>().rfind(
                  (h.home() / "revirizirer/tools/node-v22.14.0-darwin-x64/bin:").string(), 0),
              0u);
}

// A failed run must still leave a usable gateway section: the keys are written whether or not the
// tool succeeded.
TEST(OnboardIpc, RealFailureReportsStepFourAndStillWritesGatewayKeys) {
    TempHome h;
    FakeTool tool(h);
    tool.deploy();
    // An empty allow list and a null primary are the two entries to be tidied away; the "tool"
    // section stands for settings that onboarding does not know and must keep.
    h.write(".vostrelk/vostrelk.json",
            R"({"plugins": {"allow": []}, "agents": {"defaults": {"model": {"primary": null}}}, "tool": {"x": 1}})");
    tool.scenario({{"onboard *", {{"stderr", "\u001b[31mboom: key " + kKey + " refused\u001b[0m\n"}, {"exit", 1}}}});
    auto r = run_ipc(
        h, {call("run_onboard",
                 {{"authChoice", "custom-api-key"}, {"apiKey", kKey}, {"port", 20100}, {"installDaemon", false}})});
    // The tool's stderr loses its colour codes and newline, the key becomes ***, and the prefix
    // goes in front. The answer and the event carry this same text.
    const std::string want = "onboard failed: boom: key *** refused";
    EXPECT_EQ(r.answer("run_onboard")["err"], want);
    auto errors = r.events("deploy:error");
    ASSERT_EQ(errors.size(), 1u);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(errors[0], (json{{"step", 4}, {"message", want}}));
    EXPECT_EQ(everything(r).find(kKey), std::string::npos);

    auto doc = json::parse(h.read(".vostrelk/vostrelk.json"));
    EXPECT_EQ(doc["gateway"]["port"], 20100);
    EXPECT_EQ(doc["gateway"]["mode"], "local");
    EXPECT_EQ(doc["gateway"]["controlUi"]["dangerouslyDisableDeviceAuth"], true);
    // Neither the call nor the file gave a token, so a new one was made; its value cannot be known
    // here, only its length.
    EXPECT_EQ(doc["gateway"]["auth"]["token"].get<std::string>().size(), 36u);
    // Tidied before the run; the tool's own section is kept.
    EXPECT_FALSE(doc["plugins"].contains("allow"));
    EXPECT_FALSE(doc["agents"]["defaults"]["model"].contains("primary"));
    EXPECT_EQ(doc["tool"]["x"], 1);
}

// The tool exits with 1 in each case. If its output tells of a gateway connection problem, the
// settings are taken as saved and the call succeeds; other failures stay failures.
TEST(OnboardIpc, GatewayTimingFailuresCountAsSaved) {
    struct Case {
        std::string out, err;
        bool saved;
    };
    // The telling words may be on either stream and in capitals, and the close code 1006 is enough
    // without the word gateway. It has to stand as a number of its own: 10061 begins with the same
    // four digits and must not match.
    const std::vector<Case> cases = {
        {"", "Error: gateway closed (1006): abnormal closure\n", true},
        {"GATEWAY handshake over WebSocket failed\n", "", true},
        {"", "closed with code 1006\n", true},
        {"", "listening failed on 127.0.0.1:10061\n", false},  // a port, not the close code
        {"", "\n", false},
    };
    for (const auto& c : cases) {
        TempHome h;
        FakeTool tool(h);
        tool.deploy();
        tool.scenario({{"onboard *", {{"stdout", c.out}, {"stderr", c.err}, {"exit", 1}}}});
        auto r = run_ipc(h, {call("run_onboard", {{"authChoice", "skip"}, {"port", 20200}, {"installDaemon", true}})});
        bool saved_line = false;
        for (const auto& e : r.events("deploy:log"))
            if (e.value("i18n_key", "") == "cli.onboard_config_saved") saved_line = true;
        EXPECT_EQ(saved_line, c.saved) << c.err << c.out;
        // The two outcomes exclude each other: a saved case sends the log line and no error event,
        // a failed one the error event and no such line.
        EXPECT_EQ(r.events("deploy:error").empty(), c.saved) << c.err << c.out;
        if (c.saved) {
            EXPECT_EQ(r.answer("run_onboard")["ok"], true);
        } else {
            // With nothing but a newline on stderr there is no detail to add, so the message ends
            // right after the colon and the blank.
            EXPECT_EQ(r.answer("run_onboard")["err"],
                      "onboard failed: " + std::string(c.err == "\n" ? "" : "listening failed on 127.0.0.1:10061"));
        }
    }
}

// No tool is deployed, and unlike the version command, run_onboard does use the vostrelkBin it is
// given.
TEST(OnboardIpc, ProgramThatCannotStartFailsWithStepFourAfterWritingKeys) {
    TempHome h;
    auto r = run_ipc(h, {call("run_onboard", {{"authChoice", "skip"},
                                              {"port", 20300},
                                              {"installDaemon", false},
                                              {"vostrelkBin", "/nonexistent/vostrelk-bin"}})});
    // A program that did not start has no output to quote, so this message lacks the "onboard
    // failed" prefix.
    const std::string want = "Failed to execute /nonexistent/vostrelk-bin: No such file or directory (os error 2)";
    EXPECT_EQ(r.answer("run_onboard")["err"], want);
    ASSERT_EQ(r.events("deploy:error").size(), 1u);
    EXPECT_EQ(r.events("deploy:error")[0]["message"], want);
    // The port in the file shows that the gateway keys do not depend on the tool having run.
    EXPECT_EQ(json::parse(h.read(".vostrelk/vostrelk.json"))["gateway"]["port"], 20300);
}

}  // namespace
