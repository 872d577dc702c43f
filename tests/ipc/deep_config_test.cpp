// A configuration file any program of the user's may write, nested far deeper than any real
// one: every command that reads it answers (an error that names the file where it needs the
// file), the process lives, and the file is left as it was.
#include <gtest/gtest.h>

#include "fake_tool.h"
#include "gateway_world.h"
#include "test_home.h"
#include "token_service.h"

using namespace testing_support;

namespace {

std::string nested(std::size_t depth) {
    return R"({"gateway":{"port":20131},"models":{"providers":{"custom":{"apiKey":"sk-deep-1","x":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}}}}";
}

// The tool upgrade's manifest: the deployed Node.js will do, and neither npm (the deployed Node.js
// has none) nor the snapshot (none offered) brings the new release, so it stops the gateway, gives
// up and starts it again.
std::string upgrade_manifest() {
    return json{{"cdn_base_url", "http://127.0.0.1:9/"},
                {"node", {{"version", "22.14.0"}, {"packages", json::object()}}},
                {"vostrelk_with_deps", {{"version", "2026.2.1"}, {"packages", json::object()}}}}
        .dump();
}

std::vector<json> readers(const stdfs::path& root) {
    return {
        call("get_config_gateway_port"),
        call("get_configured_model"),
        call("get_gateway_token"),
        call("get_model_advanced_settings", {{"providerKey", "custom"}}),
        call("get_model_catalog", {{"providerKey", "custom"}}),
        call("is_ai_auth_configured"),
        call("update_default_model", {{"providerKey", "custom"}, {"modelId", "m"}}),
        call("update_model_advanced_settings", {{"providerKey", "custom"}, {"contextWindow", 5}}),
        call("write_provider_config_direct", {{"providerKey", "custom"},
                                              {"apiKey", "sk-new-2"},
                                              {"endpoint", "http://127.0.0.1:9/v1"},
                                              {"modelId", "m"},
                                              {"port", 20131}}),
        call("write_channel_config", {{"channel", "telegram"}, {"config", {{"botToken", "bt-3"}}}}),
        call("update_gateway_port", {{"port", 20132}}),
        call("check_gateway_status"),
        call("list_channels"),
        call("get_channels_status"),
        call("start_gateway"),
        call("restart_gateway"),
        call("stop_gateway"),
        call("is_skill_installed", {{"slug", "weather"}}),
        call("install_skill", {{"slug", "weather"}}),
        call("run_onboard", {{"authChoice", "skip"}, {"port", 20134}, {"installDaemon", false}}),
        call("token_clear_token"),
        call("platform_auto_configure", {{"userToken", "ut-deep"}, {"pcid", "PC"}}),
        call("install_cli_upgrade_tiered", {{"manifestJson", upgrade_manifest()},
                                            {"installDir", root.string()},
                                            {"registry", "http://127.0.0.1:9/"},
                                            {"useCdnSnapshot", false}}),
    };
}

TEST(DeepConfiguration, EveryReaderAnswersAndNoneRewritesTheFile) {
    for (std::size_t depth : {1000u, 10000u, 100000u}) {
        SCOPED_TRACE(depth);
        TempHome h;
        FakeTool tool{h};
        tool.deploy();
        // The sign-in's provider set-up gets its key and two models before it reads the file.
        FakeTokenBridge bridge;
        FakeAiGateway gateway;
        bridge.apply(h);
        gateway.apply(h);
        bridge.peer.route("/api/user-token", PeerReply{.body = R"({"user_id":9,"token":"sk-deep-4"})"});
        gateway.models({"a", "b"});
        // The tool's own set-up is the tool's business; here it leaves the file alone, so what is
        // checked is that nothing of ours rewrites it.
        tool.scenario({{"onboard *", {{"stdout", "ok\n"}}}});
        const std::string text = nested(depth);
        const auto file = h.home() / ".vostrelk" / "vostrelk.json";
        h.write(".vostrelk/vostrelk.json", text);
        const auto calls = readers(tool.default_root());
        auto r = run_ipc(h, in_turn(calls));
        EXPECT_EQ(r.exit_code, 0) << r.stderr_text.substr(0, 2000);
        std::size_t refused = 0;
        for (const auto& c : calls) {
            const std::string cmd = c["cmd"];
            const json a = r.answer(cmd);
            ASSERT_FALSE(a.is_null()) << cmd << " never answered";
            if (!a.contains("err") || !a["err"].is_string()) continue;
            const std::string e = a["err"];
            if (e.find("nested deeper") == std::string::npos) continue;
            ++refused;
            EXPECT_NE(e.find(file.string()), std::string::npos) << cmd << ": " << e;
        }
        EXPECT_GT(refused, 0u);
        // The upgrade got as far as the gateway's stop, and started it again once it gave up.
        const auto keys = log_keys(r);
        EXPECT_TRUE(in_order(keys, {"cli_upgrade.tiered_start", "cli.gateway_stopping", "cli.gateway_starting"}))
            << testing::PrintToString(
                   std::vector<std::string>(keys.end() - std::min<std::size_t>(keys.size(), 12), keys.end()));
        EXPECT_EQ(h.read(file), text);
        // The removal reads the gateway's port from it too, and then removes it with the rest.
        auto removal = run_ipc(h, {call("cleanup_vostrelk")});
        EXPECT_EQ(removal.exit_code, 0) << removal.stderr_text.substr(0, 2000);
        EXPECT_TRUE(removal.answer("cleanup_vostrelk").contains("ok")) << removal.answer("cleanup_vostrelk").dump();
    }
}

TEST(DeepConfiguration, ARewriteThatWouldGrowManyTimesOverIsRefused) {
    TempHome h;
    // Nested within the bound, but many times: re-indented, each copy grows with its depth squared.
    std::string many;
    for (int i = 0; i < 300; ++i) many += (i ? "," : "") + std::string(100, '[') + std::string(100, ']');
    const std::string text = R"({"keep":[)" + many + "]}";
    h.write(".vostrelk/vostrelk.json", text);
    auto r = run_ipc(h, {call("update_gateway_port", {{"port", 20133}}),
                         call("write_channel_config", {{"channel", "telegram"}, {"config", {{"botToken", "bt-4"}}}})});
    for (const char* cmd : {"update_gateway_port", "write_channel_config"}) {
        const json a = r.answer(cmd);
        ASSERT_TRUE(a.contains("err")) << cmd << ": " << a.dump();
        EXPECT_NE(a["err"].get<std::string>().find("Refusing to write"), std::string::npos) << a.dump();
    }
    EXPECT_EQ(h.read(h.home() / ".vostrelk" / "vostrelk.json"), text);
}

}  // namespace
