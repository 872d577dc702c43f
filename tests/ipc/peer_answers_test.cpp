// Answers of outside peers that cannot be read: the error names the peer that sent them, with
// its address masked as addresses are shown, whichever service it was.
#include <gtest/gtest.h>

#include <functional>

#include "online_services.h"
#include "skills_registry.h"
#include "test_home.h"
#include "token_service.h"

using namespace testing_support;

namespace {

struct Peers {
    TempHome h;
    FakeAccountService account;
    FakeTokenBridge bridge;
    FakeAiGateway gateway;
    FakeReportServices report;
    SkillsRegistry registry;
    Peers() {
        account.apply(h);
        bridge.apply(h);
        gateway.apply(h);
        report.apply(h);
        for (const auto& [k, v] : registry.env()) h.vars[k] = v;
    }
};

struct Row {
    const char* name;
    // Makes the peer answer something that cannot be read, and gives the address it answers at.
    std::function<std::string(Peers&)> garble;
    std::vector<ojson> calls;  // the last one's answer is the failure
    // What the address must not show (a query value).
    std::string hidden = "";
};

const PeerReply kPage{.body = "<html>busy</html>", .content_type = "text/html"};

TEST(PeerAnswers, AnAnswerThatCannotBeReadNamesItsPeer) {
    const std::vector<Row> rows = {
        {"the account service, not JSON",
         [](Peers& p) {
             p.account.peer.route("/apiv2/user/getBaseInfo", kPage);
             return p.account.base() + "/user/getBaseInfo";
         },
         {call("get_base_info", {{"pcid", "pc-1"}, {"userToken", "ut-1"}})}},
        {"the account service, a field of the wrong type",
         [](Peers& p) {
             p.account.peer.route("/apiv2/user/getClientDeviceId", PeerReply{.body = R"({"result":"1"})"});
             return p.account.base() + "/user/getClientDeviceId";
         },
         {call("get_client_device_id", {{"pcid", "pc-1"}, {"userToken", "ut-1"}})}},
        {"the skills registry's search",
         [](Peers& p) {
             p.registry.search({kPage});
             return p.registry.api_base() + "/search?";
         },
         {call("pelvask_search", {{"query", "needle"}})},
         "needle"},
        {"the skills registry's detail",
         [](Peers& p) {
             p.registry.detail("a", {PeerReply{.body = R"({"skill":[]})"}});
             return p.registry.api_base() + "/skills/a";
         },
         {call("pelvask_get_detail", {{"slug", "a"}})}},
        {"the AI gateway",
         [](Peers& p) {
             p.gateway.peer.route("/v1/models", kPage);
             return p.gateway.peer.url("/v1/models");
         },
         {call("token_save_token", {{"token", "sk-1"}}), call("token_get_models")}},
        {"the token bridge",
         [](Peers& p) {
             p.bridge.peer.route("/api/current-token", kPage);
             return p.bridge.peer.url("/api/current-token");
         },
         {call("token_refresh_current_token", {{"memberId", 3}})}},
        {"the event report",
         [](Peers& p) {
             p.report.peer.route("/api/clientact", PeerReply{.body = "ok"});
             return p.report.peer.url("/api/clientact");
         },
         {call("send_event_report",
               {{"endpoint", "clientact"}, {"v", "1.5.2"}, {"a", 701}, {"u", 1111}, {"p", "PC"}, {"m", 3}})}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Peers p;
        const std::string address = row.garble(p);
        auto r = run_ipc(p.h, in_turn(row.calls));
        const auto answer = r.answer(row.calls.back()["cmd"]);
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        const std::string err = answer["err"].is_string() ? answer["err"].get<std::string>() : answer["err"].dump();
        EXPECT_NE(err.find(" (" + address), std::string::npos) << err;
        if (!row.hidden.empty()) {
            EXPECT_EQ(err.find(row.hidden), std::string::npos) << err;
        }
    }
}

// A peer that fails with an error page is told by its status: the user reads "服务器返回错误 (500)",
// not that an answer could not be read.
TEST(PeerAnswers, AFailingPeerIsToldByItsStatusNotAsAnUnreadableAnswer) {
    const PeerReply failing{.status = 500, .body = "<html>Internal Server Error</html>", .content_type = "text/html"};
    // The registry tries a failing server again; it is told to do so at once.
    PeerReply again = failing;
    again.headers = {{"Retry-After", "0"}};
    struct Case {
        const char* name;
        std::function<void(Peers&)> fail;
        std::vector<ojson> calls;
    };
    const std::vector<Case> cases = {
        {"the account service",
         [&](Peers& p) { p.account.peer.route("/apiv2/user/getBaseInfo", failing); },
         {call("get_base_info", {{"pcid", "pc-1"}, {"userToken", "ut-1"}})}},
        {"the skills registry's search",
         [&](Peers& p) {
             p.registry.search({again, again, again, again});
         },
         {call("pelvask_search", {{"query", "needle"}})}},
        {"the skills registry's detail",
         [&](Peers& p) {
             p.registry.detail("a", {again, again, again, again});
         },
         {call("pelvask_get_detail", {{"slug", "a"}})}},
        {"the AI gateway",
         [&](Peers& p) { p.gateway.peer.route("/v1/models", failing); },
         {call("token_save_token", {{"token", "sk-1"}}), call("token_get_models")}},
        {"the token bridge",
         [&](Peers& p) { p.bridge.peer.route("/api/current-token", failing); },
         {call("token_refresh_current_token", {{"memberId", 3}})}},
        {"the event report",
         [&](Peers& p) { p.report.peer.route("/api/clientact", failing); },
         {call("send_event_report",
               {{"endpoint", "clientact"}, {"v", "1.5.2"}, {"a", 701}, {"u", 1111}, {"p", "PC"}, {"m", 3}})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peers p;
        c.fail(p);
        auto r = run_ipc(p.h, in_turn(c.calls));
        const auto answer = r.answer(c.calls.back()["cmd"]);
        ASSERT_TRUE(answer.contains("err")) << answer.dump();
        const std::string err = answer["err"].is_string() ? answer["err"].get<std::string>() : answer["err"].dump();
        EXPECT_NE(err.find("500"), std::string::npos) << err;
        for (const char* misread : {"parse", "Parse", "解析"}) EXPECT_EQ(err.find(misread), std::string::npos) << err;
    }
}

}  // namespace
