// The model and credential queries and the version command through ipc-runner.
#include <gtest/gtest.h>

#include "fake_tool.h"
#include "test_home.h"

using testing_support::call;
using testing_support::FakeTool;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

// Runs the model and credential queries and the version command in a temporary home where a fake
// tool stands in for the real one. A scenario maps a command line, or a pattern ending in a star,
// to the output and exit the fake gives; it has to be set before run_ipc, which sends the listed
// calls and collects answers, events and log. The tests then compare the answers with what the
// files in the home and the scripted output should lead to, and check which command lines the tool
// received.
const char* kConfig = ".vostrelk/vostrelk.json";

// The tool is deployed here, so an empty call record means that it was available and still not
// asked.
TEST(ModelsIpc, BuiltinPlatformIsAnsweredFromTheFilesWithoutRunningTheTool) {
    TempHome h;
    FakeTool tool(h);
    tool.deploy();
    h.write(kConfig, R"({"agents": {"defaults": {"model": {"primary": "builtin-platform/some-model"}}},
 "models": {"providers": {"builtin-platform": {"apiKey": "k", "baseUrl": "https://gw/v1"}}}})");
    auto r = run_ipc(h, {call("get_configured_model")});
    // The reference is cut at the slash: "builtin-platform" becomes providerKey and "some-model"
    // modelId. The base URL and the key come from the provider entry of that name.
    EXPECT_EQ(r.answer("get_configured_model")["ok"].dump(),
              R"({"baseUrl":"https://gw/v1","hasAuth":true,"modelId":"some-model","providerKey":"builtin-platform"})");
    EXPECT_TRUE(tool.calls().empty());
}

// The tool's status wins only when it exits normally, prints nothing but JSON and names a default
// whose provider has at least one profile. Every other case has to end in the answer built from
// the files.
TEST(ModelsIpc, ConfiguredModelFromTheToolsStatusOrTheFiles) {
    struct Case {
        std::string name;
        json status;  // the tool's answer to "models status --json"
        std::string want;
    };
    // Files: the default names "anthropic" (no credentials); "zeta" has a key.
    const std::string files_answer = R"({"baseUrl":"","hasAuth":true,"modelId":"z1","providerKey":"zeta"})";
    // A resolvedDefault that is present but null does not fall through to defaultModel, while the
    // case that lacks the key does read defaultModel. There "openai" has no slash, so it is all
    // provider and the model id is empty. The status text holds no base URL; in both cases decided
    // by the tool it comes from the openai entry in the files.
    const std::vector<Case> cases = {
        {"tool decides",
         {{"stdout",
           R"({"resolvedDefault":"openai/gpt-x","auth":{"providers":[{"provider":"openai","profiles":{"count":2}}]}})"}},
         R"({"baseUrl":"https://api.openai.example/v1","hasAuth":true,"modelId":"gpt-x","providerKey":"openai"})"},
        {"no profiles",
         {{"stdout",
           R"({"resolvedDefault":"openai/gpt-x","auth":{"providers":[{"provider":"openai","profiles":{"count":0}}]}})"}},
         files_answer},
        {"null resolvedDefault",
         {{"stdout",
           R"({"resolvedDefault":null,"defaultModel":"openai/gpt-x","auth":{"providers":[{"provider":"openai","profiles":{"count":1}}]}})"}},
         files_answer},
        {"reference without slash",
         {{"stdout",
           R"({"defaultModel":"openai","auth":{"providers":[{"provider":"openai","profiles":{"count":1}}]}})"}},
         R"({"baseUrl":"https://api.openai.example/v1","hasAuth":true,"modelId":"","providerKey":"openai"})"},
        {"tool fails", {{"stdout", "{}"}, {"exit", 1}}, files_answer},
        {"log before json", {{"stdout", "loading...\n{}"}}, files_answer},
        {"killed", {{"signal", "SIGKILL"}}, files_answer},
    };
    // A new home for each case keeps the record of runs at one row, which the check of the
    // argument lists relies on.
    for (const auto& c : cases) {
        TempHome h;
        FakeTool tool(h);
        tool.deploy();
        tool.scenario({{"models status --json", c.status}});
        // The walk through the files passes over three entries before zeta: anthropic's key is
        // only blanks, openai has no key, and tok is of the "token" kind, which does not count
        // here although it has an apiKey. The model id z1 is the first one zeta lists.
        h.write(kConfig, R"({"agents": {"defaults": {"model": {"primary": "anthropic/claude"}}},
 "models": {"providers": {"anthropic": {"apiKey": "  "}, "openai": {"baseUrl": "https://api.openai.example/v1"},
   "tok": {"auth": "token", "apiKey": "x"}, "zeta": {"apiKey": "k", "models": [{"id": "z1"}]}}}})");
        auto r = run_ipc(h, {call("get_configured_model")});
        // Comparing the dumped text also pins the key order and tells an empty modelId from a
        // missing one.
        EXPECT_EQ(r.answer("get_configured_model")["ok"].dump(), c.want) << c.name;
        // The cases that fall back to the files must have asked the tool too, exactly once and
        // without a retry.
        EXPECT_EQ(tool.argvs(), (std::vector<std::vector<std::string>>{{"models", "status", "--json"}})) << c.name;
    }
}

// Three homes, each with another source of credentials: the agent's auth profiles, the agent's
// models file, and the tool's own model list.
TEST(ModelsIpc, AuthProfilesAndTheAgentModelsFileCount) {
    TempHome h;
    FakeTool tool(h);
    tool.deploy();
    // The star lets one answer serve every models command. It reports no available model and no
    // default, so a positive result has to come from the files.
    tool.scenario({{"models *", {{"stdout", R"({"models":[{"available":false}]})"}}}});
    h.write(
        kConfig,
        R"({"models": {"providers": {"anthropic": {"baseUrl": "https://a"}, "tok": {"auth": "token", "apiKey": "x"}}}})");
    // The anthropic provider has no key in the main config; the profile "a" supplies it, which
    // makes hasAuth true. The provider lists no models, so the expected model id is empty.
    h.write(
        ".vostrelk/agents/main/agent/auth-profiles.json",
        R"({"profiles": {"a": {"provider": "anthropic", "key": "sk-a"}, "b": {"provider": "openai", "key": "   "}}})");
    auto r = run_ipc(h, {call("is_ai_auth_configured"), call("get_configured_model")});
    EXPECT_EQ(r.answer("is_ai_auth_configured")["ok"], true);
    EXPECT_EQ(r.answer("get_configured_model")["ok"].dump(),
              R"({"baseUrl":"https://a","hasAuth":true,"modelId":"","providerKey":"anthropic"})");

    TempHome m;
    FakeTool mt(m);
    mt.deploy();
    mt.scenario({{"models *", {{"stdout", "not json"}}}});
    // No main config is written in this home. Provider, key and model id all come from the agent's
    // models file.
    m.write(".vostrelk/agents/main/agent/models.json",
            R"({"providers": {"local": {"apiKey": "k", "models": [{"id": "l1"}]}}})");
    auto r2 = run_ipc(m, {call("is_ai_auth_configured"), call("get_configured_model")});
    EXPECT_EQ(r2.answer("is_ai_auth_configured")["ok"], true);
    EXPECT_EQ(r2.answer("get_configured_model")["ok"].dump(),
              R"({"baseUrl":"","hasAuth":true,"modelId":"l1","providerKey":"local"})");

    // The only provider here is of the "token" kind, so the files name no configured model and
    // that answer is null. The credential check is still true, because the tool lists an available
    // model.
    TempHome none;
    FakeTool nt(none);
    nt.deploy();
    nt.scenario({{"models list --json", {{"stdout", R"({"models":[{"available":true}]})"}}}});
    none.write(kConfig, R"({"models": {"providers": {"tok": {"auth": "token", "apiKey": "x"}}}})");
    auto r3 = run_ipc(none, {call("is_ai_auth_configured"), {{"wait", true}}, call("get_configured_model")});
    EXPECT_EQ(r3.answer("is_ai_auth_configured")["ok"], true);  // the tool's own answer
    EXPECT_TRUE(r3.answer("get_configured_model")["ok"].is_null());
    // Same home and same files with only the tool's list changed to empty: the answer turning
    // false shows that the true before it came from the tool.
    nt.scenario({{"models list --json", {{"stdout", R"({"models":[]})"}}}});
    auto r4 = run_ipc(none, {call("is_ai_auth_configured")});
    EXPECT_EQ(r4.answer("is_ai_auth_configured")["ok"], false);
}

// The array holds one outcome per run, used up in order, so the n-th call gets the n-th entry.
TEST(VersionIpc, OutcomesOfTheVersionRun) {
    TempHome h;
    FakeTool tool(h);
    tool.deploy();
    // Output on stdout counts as the version even when it looks odd. It is refused when stdout is
    // empty, or when a non-zero exit comes together with the capitalised "Error:" text. So "Error:
    // but fine" with exit 0 and "error: lower case" with exit 1 both pass as versions.
    tool.scenario({{"--version", json::array({
                                     {{"stdout", "1.2.3\n"}},
                                     {{"stdout", "\u001b[32m2026.1.15\u001b[0m\n"}},
                                     {{"stdout", "Error: Cannot find module\n"}, {"exit", 1}},
                                     {{"stdout", "Error: but fine\n"}, {"exit", 0}},
                                     {{"stdout", "error: lower case\n"}, {"exit", 1}},
                                     {{"stderr", "boom\n"}, {"exit", 1}},
                                 })}});
    std::vector<json> input;
    for (int i = 0; i < 6; ++i) {
        // Only the first call names a program of its own. It must have no effect: the answer is
        // still the fake tool's 1.2.3.
        input.push_back(call("get_vostrelk_version", i == 0 ? json{{"vostrelkBin", "/ignored/bin"}} : json::object()));
        // The wait keeps the runs apart; if they overlapped, outcome i might not belong to answer
        // i.
        input.push_back({{"wait", true}});
    }
    auto r = run_ipc(h, input);
    EXPECT_EQ(r.answer("get_vostrelk_version", 0)["ok"], "1.2.3");
    // Colour codes and the trailing newline are removed from the version.
    EXPECT_EQ(r.answer("get_vostrelk_version", 1)["ok"], "2026.1.15");
    EXPECT_EQ(r.answer("get_vostrelk_version", 2)["err"], "Not installed or version check failed");
    EXPECT_EQ(r.answer("get_vostrelk_version", 3)["ok"], "Error: but fine");
    EXPECT_EQ(r.answer("get_vostrelk_version", 4)["ok"], "error: lower case");
    EXPECT_EQ(r.answer("get_vostrelk_version", 5)["err"], "Not installed or version check failed");
    // The answer carries only a general message, so the two streams are put in the log, with an
    // empty one shown as <empty>.
    EXPECT_NE(r.stderr_text.find("stdout=<empty>, stderr=boom"), std::string::npos);
    EXPECT_EQ(tool.calls().size(), 6u);
}

TEST(VersionIpc, NothingDeployedNeverRunsAFileFromTheWorkingFolder) {
    TempHome h;
    // A file named like the tool in the working folder of the application (ipc-runner runs in HOME).
    h.write("vostrelk", "console.log('from cwd')");
    auto r = run_ipc(h, {call("get_vostrelk_version")});
    // This is the error of a program that was not found, so the file in the working folder was not
    // taken for the tool.
    EXPECT_EQ(r.answer("get_vostrelk_version")["err"],
              "Failed to execute vostrelk --version: No such file or directory (os error 2)");

    // The tool on the child's PATH (a global npm link) is found.
    TempHome g;
    FakeTool tool(g);
    auto script = tool.deploy_tool(FakeTool::Layout::npm_global);
    std::filesystem::remove(script);  // not as the global entry script, only as a program on PATH
    auto bin = g.root() / "global-bin";
    std::filesystem::create_directories(bin);
    // A second copy outside the usual places gives the link below something to point at.
    tool.deploy_tool(FakeTool::Layout::standalone, g.root() / "elsewhere");
    std::filesystem::create_symlink(g.root() / "elsewhere/tools/vostrelk/package/vostrelk.mjs", bin / "vostrelk");
    // Starting a link checks the permissions of its target, so the script itself needs the execute
    // bit. The add option leaves its other bits as they are.
    std::filesystem::permissions(g.root() / "elsewhere/tools/vostrelk/package/vostrelk.mjs",
                                 std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    // The folder has to be on the child's PATH before the runner starts.
    g.path_prefix.push_back(bin.string());
    auto r2 = run_ipc(g, {call("get_vostrelk_version")});
    EXPECT_EQ(r2.answer("get_vostrelk_version")["ok"], "2026.1.15");
    // The log names the program that ran, not a Node.js route that was never taken.
    EXPECT_NE(r2.stderr_text.find("get_vostrelk_version: \"" + (bin / "vostrelk").string() + "\" --version"),
              std::string::npos)
        << r2.stderr_text;
    EXPECT_EQ(r2.stderr_text.find("node --disable-warning=ExperimentalWarning vostrelk"), std::string::npos);
}

}  // namespace
