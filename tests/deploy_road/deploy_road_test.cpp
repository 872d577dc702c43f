// The whole back-end deploy road, step by step through ipc-runner: manifest, source,
// download with its SHA-256, the real Node.js 22, the real npm installing the stand-in
// tool from the local registry, PATH, shell, key check, provider and onboarding.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "deploy_peers.h"
#include "fake_tool.h"
#include "http_peer.h"
#include "missing_part.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using namespace testing_support;

namespace {

std::string slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns the "ok" value of a command's answer. A missing "ok" is recorded as a failure together
// with the whole answer, but the test goes on with a null value, so callers that cannot continue
// without the result need an ASSERT of their own.
json ok_of(const IpcRun& r, const std::string& cmd) {
    auto a = r.answer(cmd);
    EXPECT_TRUE(a.contains("ok")) << cmd << ": " << a.dump();
    return a.value("ok", json());
}

// Four runner calls share one temporary home, and each uses what the earlier ones produced: the
// manifest gives the download's URL and digest, the unpacked Node.js runs the npm install, and the
// installed script is what onboarding must start. Their order therefore cannot change.
TEST(DeployRoad, FromManifestToAnOnboardedTool) {
    VK_NEED_FIXTURES(DeployPeers::fixtures_present());

    TempHome h;
    // The PATH check near the end reads .zshrc, zsh's start-up file, so the shell is fixed here
    // and not taken from the machine running the test.
    h.vars["SHELL"] = "/bin/zsh";
    FakeTool tool(h);  // the stand-in's state folder; the road itself installs it
    DeployPeers peers;
    auto& cdn = peers.cdn;
    auto& registry = peers.registry;
    const std::string& version = peers.tool_version;
    HttpPeer provider;
    provider.route("/v1/models", PeerReply{.body = R"({"data":[{"id":"m1"}]})", .content_type = "application/json"});

    // 1. Manifest and source.
    auto r1 = run_ipc(
        h, {call("fetch_cdn_manifest", {{"url", cdn.url("/manifest.json")}}),
            {{"wait", true}},
            call("select_best_deploy_source",
                 {{"sourceType", "npm"},
                  {"candidates",
                   {{{"url", registry.url("/")}, {"eventId", 1}, {"sampleUrl", registry.url("/vostrelk")}}}}})});
    // The command answers with the manifest as text inside a JSON string, so it has to be parsed a
    // second time.
    auto got = json::parse(ok_of(r1, "fetch_cdn_manifest").get<std::string>());
    auto pkg = got["node"]["packages"]["darwin-x64"];
    // With a single candidate the choice is known in advance; the chosen URL is then the registry
    // handed to the npm install.
    const std::string source = ok_of(r1, "select_best_deploy_source")["url"];
    EXPECT_EQ(source, registry.url("/"));

    // 2. Download, Node.js, the tool.
    const auto tools = h.home() / "revirizirer/tools";
    const auto dl = h.root() / "dl/node-v22.14.0-darwin-x64.tar.gz";
    // The URL is the manifest's base and the package's relative part simply joined, so one of them
    // must supply the slash between them. The digest also comes from the manifest, as it would for
    // a real download.
    auto r2 = run_ipc(
        h, {call("download_to_file", {{"url", got["cdn_base_url"].get<std::string>() + pkg["url"].get<std::string>()},
                                      {"destPath", dl.string()},
                                      {"sha256", pkg["sha256"]},
                                      {"step", 2}}),
            {{"wait", true}},
            call("silent_install_node", {{"archivePath", dl.string()}, {"installDir", tools.string()}})});
    ASSERT_TRUE(r2.answer("download_to_file").contains("ok")) << r2.answer("download_to_file").dump();
    auto node = ok_of(r2, "silent_install_node");
    const auto node_exe = tools / "node-v22.14.0-darwin-x64/bin/node";
    // Comparing the whole object also pins "error" to null and rules out extra fields. It is an
    // ASSERT because every later run depends on this node.
    ASSERT_EQ(node, (json{{"success", true}, {"path", node_exe.string()}, {"error", nullptr}}));

    const auto inst = tools / "vostrelk";
    auto r3 = run_ipc(h,
                      {call("install_vostrelk_via_npm_progress", {{"installDir", inst.string()},
                                                                  {"nodePath", node_exe.string()},
                                                                  {"version", version},
                                                                  {"registry", source}})},
                      300);
    auto installed = ok_of(r3, "install_vostrelk_via_npm_progress");
    // This path is needed again below, as the script the tool reports having run and inside the
    // launcher's text.
    ASSERT_EQ(installed["path"], (inst / "node_modules/vostrelk/vostrelk.mjs").string())
        << r3.answer("install_vostrelk_via_npm_progress").dump() << r3.stderr_text;
    EXPECT_EQ(r3.events("deploy:npm-progress").back()["stage"], "done");
    // Shows that npm asked the local registry for the package.
    EXPECT_FALSE(registry.requests("/vostrelk").empty());

    // 3. PATH, shell, provider, onboarding, and the checks the wizard ends with.
    const int port = closed_port();
    // One key goes to the key check, the provider config and the {KEY} slot of the expected file,
    // so a key altered on its way into the config shows up in the last comparison.
    const std::string key = "sk-road-0123456789abcdef";
    // The provider config is written before onboarding, and the file is read only after this run,
    // so the comparison at the end covers what both steps left behind. The last two calls describe
    // the finished installation.
    auto r4 = run_ipc(h,
                      {call("ensure_path_env", {{"dir", node_exe.parent_path().string()}}),
                       {{"wait", true}},
                       call("setup_shell_integration", {{"enable", true}}),
                       {{"wait", true}},
                       call("verify_api_key", {{"baseUrl", provider.url("/v1")}, {"apiKey", key}, {"modelId", ""}}),
                       {{"wait", true}},
                       call("write_provider_config_direct", {{"providerKey", "builtin-platform"},
                                                             {"apiKey", key},
                                                             {"endpoint", provider.url("/v1")},
                                                             {"modelId", "m1"},
                                                             {"port", port}}),
                       {{"wait", true}},
                       call("run_onboard", {{"authChoice", "skip"}, {"port", port}, {"installDaemon", false}}),
                       {{"wait", true}},
                       call("is_vostrelk_deployed"),
                       call("check_dependency", {{"name", "node"}})},
                      300);
    EXPECT_EQ(ok_of(r4, "ensure_path_env"), true);
    // Null is this command's success value; the check inside ok_of tells it apart from a missing
    // answer.
    EXPECT_TRUE(ok_of(r4, "setup_shell_integration").is_null());
    EXPECT_EQ(ok_of(r4, "verify_api_key"), "HTTP 200");
    EXPECT_EQ(ok_of(r4, "write_provider_config_direct"), true);
    EXPECT_EQ(ok_of(r4, "run_onboard"), true);
    EXPECT_EQ(ok_of(r4, "is_vostrelk_deployed"), true);
    auto dep = ok_of(r4, "check_dependency");
    EXPECT_EQ(dep["installed"], true);
    EXPECT_EQ(dep["version"], "v22.14.0");
    EXPECT_EQ(dep["meets_requirement"], true);

    // The stand-in really ran on the installed Node.js from its npm layout.
    auto calls = tool.calls();
    // Guards the back() calls below, which are undefined on an empty list.
    ASSERT_FALSE(calls.empty());
    // Onboarding must be the last recorded call, so the two checks queued after it may not add a
    // call of their own.
    EXPECT_EQ(calls.back()["argv"][0], "onboard");
    EXPECT_EQ(calls.back()["script"], installed["path"]);

    const std::string bin = node_exe.parent_path().string();
    // The whole file is compared, so a second copy of the export line would fail. $PATH stays
    // unexpanded for the shell to resolve, and the new folder comes first so that its node is
    // found before others.
    EXPECT_EQ(h.read(".zshrc"), "\n# Added by Vostrelk deployment tool\nexport PATH=\"" + bin + ":$PATH\"\n");
    // The launcher finds node beside itself through $0, so it does not rely on PATH for it; "$@"
    // passes arguments containing blanks on unchanged.
    EXPECT_EQ(h.read(node_exe.parent_path() / "vostrelk"),
              "#!/bin/sh\nexec \"$(dirname \"$0\")/node\" --disable-warning=ExperimentalWarning \"" +
                  installed["path"].get<std::string>() + "\" \"$@\"\n");
    const std::string config = h.read(".vostrelk/vostrelk.json");
    std::string want = slurp(stdfs::path(VK_SOURCE_DIR) / "tests/deploy_road/expected-vostrelk.json");
    auto replace = [&](const std::string& from, const std::string& to) {
        // The search resumes behind the inserted text: a five-character port put in at offset 10
        // continues at 15. A value that contained its own placeholder could not cause an endless
        // loop.
        for (auto p = want.find(from); p != std::string::npos; p = want.find(from, p + to.size()))
            want.replace(p, from.size(), to);
    };
    replace("{PORT}", std::to_string(port));
    replace("{KEY}", key);
    replace("{ENDPOINT}", provider.url("/v1"));
    auto doc = json::parse(config);
    // The token is taken from the written config itself, so its value is not checked, only that it
    // is a string at this place; otherwise get throws and the test fails.
    replace("{TOKEN}", doc["gateway"]["auth"]["token"].get<std::string>());
    // Compares text and not parsed JSON, so key order, indentation and the final newline count
    // too.
    EXPECT_EQ(config, want);
}

}  // namespace
