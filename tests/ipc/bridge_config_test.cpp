// The configuration commands through ipc-runner: the direct provider write, the
// model updates and the rule that a damaged vostrelk.json is never replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_tool.h"
#include "test_home.h"

using testing_support::call;
using testing_support::FakeTool;
using testing_support::in_turn;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

// Relative to the home. h.read and h.write take it like this; other calls need h.home() in front.
const char* kConfig = ".vostrelk/vostrelk.json";

TEST(ProviderIpc, DirectWriteLeavesTheExactDocumentAndTwoKeyedLines) {
    TempHome h;
    // Each part of this document tests one rule. The provider's old record is replaced, not
    // merged, so "extra" goes. Both mentions in plugins.allow go while "x" stays. The key b and
    // the gateway token are kept, and port 1 gives way to the new port.
    h.write(kConfig, R"({"plugins": {"allow": ["builtin-platform", "x", "builtin-platform"]}, "b": 1,
 "agents": {"defaults": {"model": {"primary": "openai/gpt"}}},
 "models": {"providers": {"builtin-platform": {"extra": "dropped", "models": []}}},
 "gateway": {"auth": {"token": "tok-1"}, "port": 1}})");
    // The endpoint ends in two slashes, and both are cut: ".../v1//" is stored as ".../v1".
    auto r = run_ipc(h, {call("write_provider_config_direct", {{"providerKey", "builtin-platform"},
                                                               {"apiKey", "sk-b"},
                                                               {"endpoint", "https://gw.example.com/v1//"},
                                                               {"modelId", "m1"},
                                                               {"port", 20000}})});
    EXPECT_EQ(r.answer("write_provider_config_direct")["ok"], true);
    // Comparing the whole text also fixes the layout: keys in alphabetical order, two spaces of
    // indent and no newline at the end.
    EXPECT_EQ(h.read(kConfig), R"({
  "agents": {
    "defaults": {
      "model": {
        "primary": "builtin-platform/m1"
      }
    }
  },
  "b": 1,
  "gateway": {
    "auth": {
      "token": "tok-1"
    },
    "controlUi": {
      "dangerouslyDisableDeviceAuth": true
    },
    "mode": "local",
    "port": 20000
  },
  "models": {
    "providers": {
      "builtin-platform": {
        "api": "openai-completions",
        "apiKey": "sk-b",
        "authHeader": true,
        "baseUrl": "https://gw.example.com/v1",
        "models": [
          {
            "api": "openai-completions",
            "contextWindow": 128000,
            "cost": {
              "cacheRead": 0,
              "cacheWrite": 0,
              "input": 0,
              "output": 0
            },
            "id": "m1",
            "input": [
              "text"
            ],
            "maxTokens": 16384,
            "name": "m1",
            "reasoning": false
          }
        ]
      }
    }
  },
  "plugins": {
    "allow": [
      "x"
    ]
  }
})");
    auto logs = r.events("deploy:log");
    // One line announces the write and one reports success. Their texts are compared as dumped, so
    // the order of line, i18n_key and i18n_params counts as well.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(
        logs[0].dump(),
        R"({"line":"正在写入 builtin-platform 配置...","i18n_key":"cli.direct_config_writing","i18n_params":{"provider":"builtin-platform"}})");
    EXPECT_EQ(
        logs[1].dump(),
        R"({"line":"builtin-platform 配置写入成功 ✅","i18n_key":"cli.direct_config_success","i18n_params":{"provider":"builtin-platform"}})");
    // The API key belongs in the file but must not appear in the log output.
    EXPECT_EQ(r.stderr_text.find("sk-b"), std::string::npos);
}

TEST(ProviderIpc, FoundryNewFileIsPrivateAndUnsupportedKeyWritesNothing) {
    TempHome h;
    // The first call differs from a supported key by its capitals alone and is refused, so keys
    // are matched case-sensitively. The second call then has to create both folder and file, as
    // the home starts without a configuration.
    auto r = run_ipc(
        h,
        {call("write_provider_config_direct",
              {{"providerKey", "Builtin-Platform"}, {"apiKey", "k"}, {"endpoint", ""}, {"modelId", ""}, {"port", 1}}),
         {{"wait", true}},
         call("write_provider_config_direct",
              {{"providerKey", "microsoft-foundry"},
               {"apiKey", "fk"},
               {"endpoint", " https://openai-east.example.com/openai/deployments/d/chat?api-version=1 "},
               {"modelId", "gpt-4o"},
               {"port", 20010}})});
    EXPECT_EQ(r.answer("write_provider_config_direct")["err"], "Provider 'Builtin-Platform' 不支持直接配置写入");
    EXPECT_EQ(r.answer("write_provider_config_direct", 1)["ok"], true);
    auto doc = json::parse(h.read(kConfig));
    auto& rec = doc["models"]["providers"]["microsoft-foundry"];
    // The spaces around the endpoint are trimmed, and everything after the host, query included,
    // is replaced by /openai/v1.
    EXPECT_EQ(rec["baseUrl"], "https://openai-east.example.com/openai/v1");
    // This provider gets its key in an api-key header, which is why authHeader is false. The
    // builtin-platform record above stores apiKey with authHeader true instead.
    EXPECT_EQ(rec["headers"], (json{{"api-key", "fk"}}));
    EXPECT_EQ(rec["authHeader"], false);
    EXPECT_EQ(doc["agents"]["defaults"]["model"]["primary"], "microsoft-foundry/gpt-4o");
    // A document that had no plugins section is not given an empty one.
    EXPECT_FALSE(doc.contains("plugins"));
    struct stat st {};
    ASSERT_EQ(::stat((h.home() / kConfig).c_str(), &st), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits. The file
    // holds an API key, hence 0600: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder needs the execute bit to be entered, so its private mode is 0700.
    ASSERT_EQ(::stat((h.home() / ".vostrelk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ConfigIpc, DamagedFileStaysByteIdenticalAfterEveryWriter) {
    // Three kinds of damage: a document cut short, a key given twice, and bytes that are not
    // UTF-8, in which 0xff cannot occur.
    const std::vector<std::string> damaged = {
        "{",
        R"({"gateway": {"port": 1}, "gateway": {"port": 2}})",  // a repeated key would silently lose one
        "\xff\xfe{}",
    };
    for (const auto& text : damaged) {
        TempHome h;
        FakeTool tool(h);
        tool.deploy();
        // The tool answers onboarding with success, so run_onboard gets as far as saving its port
        // and meets the damaged file there.
        tool.scenario({{"onboard *", {{"stdout", "ok\n"}}}});
        h.write(kConfig, text);
        auto r = run_ipc(h, {call("write_provider_config_direct", {{"providerKey", "builtin-platform"},
                                                                   {"apiKey", "k"},
                                                                   {"endpoint", ""},
                                                                   {"modelId", "m"},
                                                                   {"port", 20000}}),
                             call("update_default_model", {{"providerKey", "a"}, {"modelId", "b"}}),
                             call("update_model_advanced_settings", {{"providerKey", "a"}, {"contextWindow", 5}}),
                             call("run_onboard", {{"authChoice", "skip"}, {"port", 20001}, {"installDaemon", false}}),
                             call("get_gateway_token"), call("get_config_gateway_port"),
                             call("get_model_catalog", {{"providerKey", "a"}})});
        // Compared as raw text, because a writer that repaired or reformatted the file would also
        // break the rule.
        EXPECT_EQ(h.read(kConfig), text);
        const std::string path = (h.home() / kConfig).string();
        for (const char* cmd : {"write_provider_config_direct", "update_default_model",
                                "update_model_advanced_settings", "get_gateway_token", "get_model_catalog"}) {
            auto e = r.answer(cmd)["err"];
            // Must come before the get below, which throws when the error is null or not a string.
            ASSERT_TRUE(e.is_string()) << cmd << " " << r.answer(cmd).dump();
            // rfind with position 0 tests whether the text starts this way. Both openings are
            // accepted, as the damage may be noticed while reading or while parsing; the detail
            // after the path is left open.
            EXPECT_TRUE(e.get<std::string>().rfind("Failed to parse " + path + ": ", 0) == 0 ||
                        e.get<std::string>().rfind("Failed to read " + path + ": ", 0) == 0)
                << cmd << " " << e;
        }
        // Unlike the token and the catalog, the port has a default to fall back on, so this
        // command answers 18789 instead of an error.
        EXPECT_EQ(r.answer("get_config_gateway_port")["ok"], 18789);
        // Onboarding itself ran; only the key writers were refused, and said so.
        EXPECT_EQ(r.answer("run_onboard")["ok"], true) << r.stderr_text;
        bool warned = false;
        // Looks for the start of the warning and stops at "Failed to ", which fits a read error as
        // well as a parse error.
        for (const auto& e : r.events("deploy:log"))
            if (e["line"].get<std::string>().rfind("Warning: failed to save gateway port to config: Failed to ", 0) ==
                0)
                warned = true;
        EXPECT_TRUE(warned);
    }
}

TEST(ConfigIpc, SectionOfTheWrongTypeIsAClearError) {
    TempHome h;
    // This is valid JSON, but three sections have a type that cannot hold keys. The provider write
    // names `models` although `gateway` is wrong too, while the default model update goes by its
    // own section and gives the nested path `agents.defaults`.
    const std::string text = R"({"gateway": "on", "models": [1], "agents": {"defaults": 3}})";
    h.write(kConfig, text);
    auto r = run_ipc(
        h, {call("write_provider_config_direct", {{"providerKey", "builtin-platform"},
                                                  {"apiKey", "k"},
                                                  {"endpoint", ""},
                                                  {"modelId", "m"},
                                                  {"port", 20000}}),
            call("update_default_model", {{"providerKey", "a"}, {"modelId", "b"}}), call("get_config_gateway_port")});
    EXPECT_EQ(r.answer("write_provider_config_direct")["err"], "Invalid vostrelk.json: `models` is not an object");
    EXPECT_EQ(r.answer("update_default_model")["err"], "Invalid vostrelk.json: `agents.defaults` is not an object");
    // A gateway that is not an object is treated like a missing port, so the default is returned.
    EXPECT_EQ(r.answer("get_config_gateway_port")["ok"], 18789);
    // Both writers gave up before saving, so no half-changed document was left behind.
    EXPECT_EQ(h.read(kConfig), text);
}

TEST(ConfigIpc, ModelCommandsAndSimpleReads) {
    TempHome h;
    // Model a has both settings, b has one and c has none. The token has spaces around it, and the
    // port is a fraction, which cannot be a port number.
    h.write(kConfig, R"({"models": {"providers": {"p": {"models": [{"id": "a", "contextWindow": 128000, "maxTokens": 9},
 {"id": "b", "maxTokens": 7}, {"id": "c"}]}}}, "gateway": {"auth": {"token": "  t  "}, "port": 18790.5}})");
    h.write(".vostrelk/install_config.json", R"({"install_path": "/Volumes/Data/revirizirer", "x": 1})");
    // Order matters here: the settings are read, changed and read again, and the catalog is asked
    // for after the updates have finished.
    auto r = run_ipc(h, in_turn({call("get_model_advanced_settings", {{"providerKey", "p"}}),
                                 call("update_model_advanced_settings",
                                      {{"providerKey", "p"}, {"contextWindow", 200000}, {"maxTokens", nullptr}}),
                                 {{"wait", true}},
                                 call("get_model_advanced_settings", {{"providerKey", "p"}}),
                                 call("update_model_advanced_settings", {{"providerKey", "nope"}}),
                                 call("update_model_advanced_settings", {{"providerKey", "p"}, {"contextWindow", -1}}),
                                 call("update_default_model", {{"providerKey", "openai"}, {"modelId", ""}}),
                                 {{"wait", true}},
                                 call("get_model_catalog", {{"providerKey", "p"}}),
                                 call("get_model_catalog", {{"providerKey", "none"}}),
                                 call("get_gateway_token"),
                                 call("get_config_gateway_port"),
                                 call("get_install_path")}));
    EXPECT_EQ(r.answer("get_model_advanced_settings")["ok"].dump(), R"({"contextWindow":128000,"maxTokens":9})");
    EXPECT_TRUE(r.answer("update_model_advanced_settings")["ok"].is_null());
    // The null in the update cleared maxTokens, and the reader reports a missing setting as null.
    // The value 9 from the first read is gone.
    EXPECT_EQ(r.answer("get_model_advanced_settings", 1)["ok"].dump(), R"({"contextWindow":200000,"maxTokens":null})");
    EXPECT_EQ(r.answer("update_model_advanced_settings", 1)["err"], "Provider 'nope' 未找到配置");
    // The -1 is refused by the argument reader, before the command looks at the file.
    EXPECT_EQ(r.answer("update_model_advanced_settings", 2)["err"].get<std::string>().rfind(
                  "invalid args `contextWindow` for command `update_model_advanced_settings`: ", 0),
              0u);
    auto catalog = r.answer("get_model_catalog")["ok"];
    ASSERT_EQ(catalog.size(), 3u);
    // Fields a model lacks are left out of the catalog, not filled with null. The 7 also shows
    // that the update left the second model alone.
    EXPECT_EQ(catalog[1].dump(), R"({"id":"b","maxTokens":7})");
    EXPECT_EQ(catalog[2].dump(), R"({"id":"c"})");
    // An unknown provider is an empty list to the catalog, though it is an error to the settings
    // update above.
    EXPECT_EQ(r.answer("get_model_catalog", 1)["ok"], json::array());
    // Returned exactly as stored: the spaces are part of the token.
    EXPECT_EQ(r.answer("get_gateway_token")["ok"], "  t  ");
    // The stored 18790.5 is neither rounded nor cut to 18790; the default is used.
    EXPECT_EQ(r.answer("get_config_gateway_port")["ok"], 18789);
    EXPECT_EQ(r.answer("get_install_path")["ok"], "/Volumes/Data/revirizirer");
    auto doc = json::parse(h.read(kConfig));
    // An empty model id still leaves the slash after the provider. The agents section was not in
    // the file, so the update created it.
    EXPECT_EQ(doc["agents"]["defaults"]["model"]["primary"], "openai/");
    // In the file a cleared setting is a removed key, not a stored null.
    EXPECT_EQ(doc["models"]["providers"]["p"]["models"][0].dump(), R"({"contextWindow":200000,"id":"a"})");

    // A home without any configuration: the install path is simply empty, while the token read and
    // the model update report the missing file.
    TempHome empty;
    auto e = run_ipc(empty, {call("get_install_path"), call("get_gateway_token"),
                             call("update_default_model", {{"providerKey", "a"}, {"modelId", "b"}})});
    EXPECT_EQ(e.answer("get_install_path")["ok"], "");
    EXPECT_EQ(e.answer("get_gateway_token")["err"].get<std::string>().rfind("Failed to read ", 0), 0u);
    EXPECT_EQ(e.answer("update_default_model")["err"].get<std::string>().rfind("Failed to read ", 0), 0u);
    // update_default_model changes an existing file and does not create one, unlike the direct
    // provider write.
    EXPECT_FALSE(std::filesystem::exists(empty.home() / kConfig));
}

// The calls go in without in_turn, so they may overlap. Each one changes its own part of one
// shared document, so a writer saving over a stale copy would drop another's provider or setting.
TEST(ConfigIpc, ConcurrentWritersLoseNeitherUpdate) {
    TempHome h;
    std::vector<json> input;
    for (int i = 0; i < 6; ++i) {
        // Even rounds write builtin-platform and odd ones microsoft-foundry, three each. The port
        // is the same throughout, so it can be checked whichever write comes last.
        input.push_back(
            call("write_provider_config_direct", {{"providerKey", i % 2 ? "microsoft-foundry" : "builtin-platform"},
                                                  {"apiKey", "k"},
                                                  {"endpoint", ""},
                                                  {"modelId", "m"},
                                                  {"port", 20000}}));
        input.push_back(call("update_model_advanced_settings", {{"providerKey", "p"}, {"contextWindow", i}}));
    }
    // Provider p starts without a model list, so the first settings update has to create the entry
    // that is checked below.
    h.write(kConfig, R"({"models": {"providers": {"p": {}}}})");
    auto r = run_ipc(h, input);
    auto doc = json::parse(h.read(kConfig));
    EXPECT_TRUE(doc["models"]["providers"].contains("builtin-platform"));
    EXPECT_TRUE(doc["models"]["providers"].contains("microsoft-foundry"));
    // Tests that the setting exists, not its value: any of 0 to 5 may be written last.
    EXPECT_TRUE(doc["models"]["providers"]["p"]["models"][0].contains("contextWindow"));
    EXPECT_EQ(doc["gateway"]["port"], 20000);
    // The starting file had no gateway token, so one was made during the writes. Its text cannot
    // be known in advance, so just the length is compared.
    EXPECT_EQ(doc["gateway"]["auth"]["token"].get<std::string>().size(), 36u);
}

}  // namespace
