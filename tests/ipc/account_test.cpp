// The account and token commands through the real dispatcher.
#include <gtest/gtest.h>

#include "online_services.h"
#include "token_service.h"

using namespace testing_support;

namespace {

TEST(AccountIpc, TokenCommandsAnswerServiceErrorTextsAndCheckArgumentsFirst) {
    TempHome h;
    FakeTokenBridge bridge;
    FakeAiGateway gateway;
    FakeAccountService account;
    bridge.apply(h);
    gateway.apply(h);
    account.apply(h);
    bridge.peer.route("/api/merge-token", PeerReply{.body = "{}"});
    auto r = run_ipc(h, {call("token_has_stored_token"), call("token_get_balance"),
                         call("token_merge_fragment", {{"sourceTokenId", 1}, {"targetTokenId", 2}}),
                         call("token_save_token", {{"token", "sk-1"}, {"userId", 3}}), call("token_has_stored_token"),
                         call("get_union_id_cmd"), call("get_login_url"), ojson{{"wait", true}}});
    EXPECT_EQ(r.answer("token_has_stored_token", 0)["ok"], false);
    EXPECT_EQ(r.answer("token_get_balance")["err"],
              R"({"code":"TOKEN_NOT_FOUND","message":"无 member_id，请先完成平台配置","retryable":false})");
    EXPECT_NE(r.answer("token_merge_fragment")["err"].get<std::string>().find("memberId"), std::string::npos);
    EXPECT_TRUE(bridge.peer.requests("/api/merge-token").empty());
    EXPECT_EQ(r.answer("token_save_token")["ok"], nullptr);
    EXPECT_EQ(r.answer("token_has_stored_token", 1)["ok"], true);
    EXPECT_EQ(r.answer("get_union_id_cmd")["ok"], 1111);
    EXPECT_EQ(r.answer("get_login_url")["ok"], account.base() + "/clientlogin?app_id=701&union_id=1111&version=1.5.2");
    EXPECT_EQ(r.stderr_text.find("sk-1"), std::string::npos);
}

TEST(AccountIpc, LoginWindowOpensThroughTheDispatcher) {
    TempHome h;
    FakeAccountService account;
    account.apply(h);
    auto r = run_ipc(
        h, {call("open_login_window"), ojson{{"wait", true}}, call("clear_login_session"), ojson{{"wait", true}}});
    EXPECT_EQ(r.answer("open_login_window")["ok"], nullptr);
    EXPECT_EQ(r.answer("clear_login_session")["ok"], nullptr);
    EXPECT_NE(r.stderr_text.find("[member] open_login_window called"), std::string::npos);
}

}  // namespace
