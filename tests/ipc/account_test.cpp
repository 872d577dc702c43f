// The account and token commands through the real dispatcher.
#include <gtest/gtest.h>

#include "online_services.h"
#include "token_service.h"

using namespace testing_support;

namespace {

// The commands share one home and run in turn, so the save in the middle divides them: the first
// token_has_stored_token answers false, the second true. The balance is asked before the save and
// stops at the missing member id.
TEST(AccountIpc, TokenCommandsAnswerServiceErrorTextsAndCheckArgumentsFirst) {
    TempHome h;
    FakeTokenBridge bridge;
    FakeAiGateway gateway;
    FakeAccountService account;
    bridge.apply(h);
    gateway.apply(h);
    account.apply(h);
    // The bridge could answer a merge. The empty request list further down therefore shows that
    // the call stopped at its missing memberId, before anything was sent.
    bridge.peer.route("/api/merge-token", PeerReply{.body = "{}"});
    // The credential commands answer from workers: one at a time, so the second look follows the save.
    auto r = run_ipc(h, in_turn({call("token_has_stored_token"), call("token_get_balance"),
                                 call("token_merge_fragment", {{"sourceTokenId", 1}, {"targetTokenId", 2}}),
                                 call("token_save_token", {{"token", "sk-1"}, {"userId", 3}}),
                                 call("token_has_stored_token"), call("get_union_id_cmd"), call("get_login_url")}));
    EXPECT_EQ(r.answer("token_has_stored_token", 0)["ok"], false);
    // The error is JSON text inside a string, so this comparison also fixes its key order and the
    // retryable flag.
    EXPECT_EQ(r.answer("token_get_balance")["err"],
              R"({"code":"TOKEN_NOT_FOUND","message":"无 member_id，请先完成平台配置","retryable":false})");
    EXPECT_NE(r.answer("token_merge_fragment")["err"].get<std::string>().find("memberId"), std::string::npos);
    EXPECT_TRUE(bridge.peer.requests("/api/merge-token").empty());
    // A save has no value to return. The second look below is what shows that the token was kept.
    EXPECT_EQ(r.answer("token_save_token")["ok"], nullptr);
    EXPECT_EQ(r.answer("token_has_stored_token", 1)["ok"], true);
    EXPECT_EQ(r.answer("get_union_id_cmd")["ok"], 1111);
    // The union_id in the link is the same 1111 that get_union_id_cmd answered, and the base is
    // the fake service's own address.
    EXPECT_EQ(r.answer("get_login_url")["ok"], account.base() + "/clientlogin?app_id=701&union_id=1111&version=1.5.2");
    // The saved token must not turn up in the log output.
    EXPECT_EQ(r.stderr_text.find("sk-1"), std::string::npos);
}

TEST(AccountIpc, LoginWindowOpensThroughTheDispatcher) {
    TempHome h;
    FakeAccountService account;
    account.apply(h);
    auto r = run_ipc(
        h, {call("open_login_window"), json{{"wait", true}}, call("clear_login_session"), json{{"wait", true}}});
    EXPECT_EQ(r.answer("open_login_window")["ok"], nullptr);
    EXPECT_EQ(r.answer("clear_login_session")["ok"], nullptr);
    // Both answers are null, so this log line is the evidence that the command's body was entered.
    EXPECT_NE(r.stderr_text.find("[member] open_login_window called"), std::string::npos);
}

// The answers the commands pass on come back as the peer wrote them: no key moves.
TEST(AccountIpc, PassedOnAnswersKeepThePeersKeyOrder) {
    TempHome h;
    // The bridge keeps its default key and refuses a wrongly signed POST, so a POST among these
    // commands must be signed correctly before its body can come back.
    FakeTokenBridge bridge;
    FakeAiGateway gateway;
    bridge.apply(h);
    gateway.apply(h);
    // None of these bodies has its keys in alphabetical order. A parser that sorts would turn
    // total, records into records, total and fail the text comparison. They are written without
    // spaces because dump() without arguments writes none.
    const std::string history = R"({"total":1,"records":[{"order_id":"o-1","amount":3,"created_at":9}]})";
    const std::string merged = R"({"success":true,"message":"ok","data":{"remain":5,"merged":1}})";
    const std::string current = R"({"token_name":"pack","token_key":"sk-2","remain_quota":5,"expired_time":-1})";
    const std::string user = R"({"user_id":9,"token":"sk-3","management_token":"mt"})";
    const std::string usage = R"({"success":true,"data":{"page":1,"items":[{"model_name":"m","created_at":1}]}})";
    const std::string models = R"({"object":"list","data":[{"object":"model","id":"m1","owned_by":"x"}]})";
    bridge.peer.route("/api/purchase-history", PeerReply{.body = history});
    bridge.peer.route("/api/merge-token", PeerReply{.body = merged});
    bridge.peer.route("/api/current-token", PeerReply{.body = current});
    bridge.peer.route("/api/user-token", PeerReply{.body = user});
    // With no prices to merge in, token_get_models has to return the gateway's list unchanged.
    bridge.peer.route("/api/pricing", PeerReply{.body = R"({"data":[]})"});
    gateway.peer.route("/api/log/self", PeerReply{.body = usage});
    gateway.peer.route("/v1/models", PeerReply{.body = models});
    auto r =
        run_ipc(h, in_turn({call("token_save_token", {{"token", "sk-1"}}), call("token_get_purchase_history"),
                            call("token_merge_fragment", {{"sourceTokenId", 1}, {"targetTokenId", 2}, {"memberId", 3}}),
                            call("token_refresh_current_token", {{"memberId", 3}}),
                            call("token_fetch_user_token", {{"userToken", "ut"}, {"pcid", "PC"}}),
                            call("token_get_usage", {{"page", 1}}), call("token_get_models")}));
    EXPECT_EQ(r.answer("token_get_purchase_history")["ok"].dump(), history);
    EXPECT_EQ(r.answer("token_merge_fragment")["ok"].dump(), merged);
    EXPECT_EQ(r.answer("token_refresh_current_token")["ok"].dump(), current);
    EXPECT_EQ(r.answer("token_fetch_user_token")["ok"].dump(), user);
    EXPECT_EQ(r.answer("token_get_usage")["ok"].dump(), usage);
    EXPECT_EQ(r.answer("token_get_models")["ok"].dump(), models);
}

// A tier name of 30,000 characters in the pricing list: read like any other, and the
// prices land on their model (the pattern engine used to overflow its stack here).
TEST(AccountIpc, ModelsReadTieredPricesOfAnyLength) {
    TempHome h;
    FakeTokenBridge bridge;
    FakeAiGateway gateway;
    bridge.apply(h);
    gateway.apply(h);
    gateway.models({"long", "plain"});
    const std::string name(30000, 'n');
    // The first tier holds up to a length of 32768 with input factor 0.5 and output factor 2;
    // above that, 2 and 4 apply. The long name sits inside the quotes, where the reader has to
    // pass over it.
    const std::string expr = "len <= 32768 ? tier(\"" + name + "\", p * 0.5 + c * 2) : tier(\"l\", p * 2 + c * 4)";
    bridge.peer.route("/api/pricing", PeerReply{.body = json{{"data", json::array({{{"model_name", "long"},
                                                                                    {"billing_mode", "tiered_expr"},
                                                                                    {"billing_expr", expr}}})}}
                                                            .dump()});
    auto r = run_ipc(h, in_turn({call("token_save_token", {{"token", "sk-1"}}), call("token_get_models")}));
    // Checked first, because a runner that crashed on the long name would make the answers below
    // meaningless.
    EXPECT_EQ(r.exit_code, 0);
    auto data = r.answer("token_get_models")["ok"]["data"];
    // Stops the test before the indexing below if the list is short. The log is cut to 2000
    // characters, since it could contain the long name.
    ASSERT_EQ(data.size(), 2u) << r.stderr_text.substr(0, 2000);
    // The range is taken over the input factors 0.5 and 2. If the output factors counted, the
    // maximum would be 4.
    EXPECT_EQ(data[0]["min_ratio"], 0.5);
    EXPECT_EQ(data[0]["max_ratio"], 2.0);
    ASSERT_EQ(data[0]["tiers"].size(), 2u);
    EXPECT_EQ(data[0]["tiers"][0]["tier_name"], name);
    // The bound is shown in units of 1024: 32768 / 1024 = 32.
    EXPECT_EQ(data[0]["tiers"][0]["label"], "≤32K");
    // The last tier has no bound of its own, so its label is made from the bound of the tier
    // before it.
    EXPECT_EQ(data[0]["tiers"][1].dump(), R"({"input_ratio":2.0,"label":">32K","output_ratio":4.0,"tier_name":"l"})");
    // A model missing from the price list keeps just its own fields; no zero prices are added.
    EXPECT_EQ(data[1].dump(), R"({"id":"plain","object":"model"})");
}

// Two names of the account command list that nothing defines are not offered.
TEST(AccountIpc, UndefinedTokenCommandsAreUnknown) {
    TempHome h;
    // The second call brings arguments along, yet the answer is still about the unknown name and
    // not about them.
    auto r = run_ipc(h, in_turn({call("token_get_group_models"),
                                 call("token_reconcile_verify_order", {{"memberId", 1}, {"orderNumber", "o"}})}));
    EXPECT_EQ(r.answer("token_get_group_models")["err"], "Command token_get_group_models not found");
    EXPECT_EQ(r.answer("token_reconcile_verify_order")["err"], "Command token_reconcile_verify_order not found");
}

}  // namespace
