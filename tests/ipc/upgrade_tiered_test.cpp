// The tiered upgrade's refusals before anything is touched, and the upgrade requests.
#include <gtest/gtest.h>

#include "fake_tool.h"
#include "network_ipc.h"

using namespace network_ipc;
namespace stdfs = std::filesystem;

namespace {

std::string manifest(std::optional<std::string> node = "22.14.0", std::optional<std::string> tool = "2026.2.1") {
    ojson m{{"cdn_base_url", "http://127.0.0.1:1/"}};
    if (node) m["node"] = {{"version", *node}, {"packages", ojson::object()}};
    if (tool) m["vostrelk_with_deps"] = {{"version", *tool}, {"packages", ojson::object()}};
    return m.dump();
}

TEST(TieredUpgradeIpc, RefusesBeforeTouchingAnything) {
    TempHome h;
    testing_support::FakeTool tool(h);
    tool.deploy_node({}, "22.12.0");
    const std::string root = tool.default_root().string();
    auto args = [&](std::string m, ojson extra = ojson::object()) {
        ojson a{{"manifestJson", m}, {"installDir", root}, {"useCdnSnapshot", false}};
        a.update(extra);
        return call("install_cli_upgrade_tiered", a);
    };
    std::vector<ojson> in;
    for (auto c : {args(manifest(std::nullopt)), args(manifest("22.14.0", " ")), args(manifest()),
                   args(manifest("22.12.0 "), {{"nodeArchive", "/x/node-v22.12.0-darwin-x64.tar.gz"}}),
                   args(manifest(), {{"nodeArchive", "/x/a.tar.gz"}, {"targetNodeVersion", " 22.12.0 "}}),
                   args(manifest(), {{"nodeArchive", "/x/node-v22.12.0-darwin-x64.tar.gz"}, {"targetNodeVersion", " 22.14.0 "}}),
                   args(manifest(), {{"useCdnSnapshot", "yes"}})}) {
        in.push_back(c);
        in.push_back({{"wait", true}});
    }
    auto r = run_ipc(h, in);
    auto res = [&](int n) { return r.answer("install_cli_upgrade_tiered", n); };
    EXPECT_EQ(res(0)["ok"].dump(), R"({"success":false,"updated_components":[],"error":"manifest 缺少 node 组件版本，无法确定 pin 目标"})");
    EXPECT_EQ(res(1)["err"], "manifest 缺少 vostrelk / vostrelk_with_deps 版本，无法执行标准布局升级");
    EXPECT_EQ(res(2)["ok"]["error"], "manifest 要求 node=22.14.0 但未提供 node 行包（本地 node=Some(\"22.12.0\") 不满足），拒绝跳过 node 升级（失败即重部署）");
    EXPECT_EQ(res(3)["err"], "缺少 target_node_version 参数（应传 manifest.node.version），拒绝安装未校验版本的 node");
    EXPECT_EQ(res(4)["ok"]["error"], "node 目标版本不一致：target_node_version=22.12.0 与 manifest.node.version=22.14.0 不匹配，拒绝安装（失败即重部署）");
    EXPECT_EQ(res(5)["ok"]["error"], "node 行包版本不一致：archive=22.12.0 与 manifest.node.version=22.14.0 不匹配，拒绝安装（失败即重部署）");
    EXPECT_NE(res(6)["err"].get<std::string>().find("expected a boolean"), std::string::npos);
    EXPECT_TRUE(r.events("deploy:log").empty());  // the gateway was never stopped
    EXPECT_TRUE(tool.calls().empty());
}

TEST(TieredUpgradeIpc, CancelRequestShowsALine) {
    TempHome h;
    auto r = run_ipc(h, {call("cancel_install_cli_upgrade"), call("request_upgrade_snapshot_switch"), {{"wait", true}}});
    EXPECT_TRUE(r.answer("cancel_install_cli_upgrade")["ok"].is_null());
    EXPECT_TRUE(r.answer("request_upgrade_snapshot_switch")["ok"].is_null());
    auto logs = r.events("deploy:log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].dump(), R"({"line":"用户取消了安装","i18n_key":"cli_upgrade.install_cancelled"})");
}

}  // namespace
