// Answers of outside peers that cannot be read: the error names the peer that sent them, with
// its address masked as addresses are shown, whichever service it was.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

// What a peer answers in place of the row's own garbled reply; nothing for the row's own.
using Instead = std::optional<PeerReply>;

struct Row {
    const char* name;
    // Makes the peer answer something that cannot be read (or `instead`), and gives the address
    // it answers at.
    std::function<std::string(Peers&, const Instead& instead)> garble;
    std::vector<json> calls;  // the last one's answer is the failure
    // What the address must not show (a query value).
    std::string hidden = "";
    bool reads_json = true;  // whether the peer's answer is JSON at all
};

const PeerReply kPage{.body = "<html>busy</html>", .content_type = "text/html"};

const std::vector<Row>& rows() {
    static const std::vector<Row> all = {
        {"the account service, not JSON",
         [](Peers& p, const Instead& instead) {
             p.account.peer.route("/apiv2/user/getBaseInfo", instead.value_or(kPage));
             return p.account.base() + "/user/getBaseInfo";
         },
         {call("get_base_info", {{"pcid", "pc-1"}, {"userToken", "ut-1"}})}},
        {"the account service, a field of the wrong type",
         [](Peers& p, const Instead& instead) {
             p.account.peer.route("/apiv2/user/getClientDeviceId",
                                  instead.value_or(PeerReply{.body = R"({"result":"1"})"}));
             return p.account.base() + "/user/getClientDeviceId";
         },
         {call("get_client_device_id", {{"pcid", "pc-1"}, {"userToken", "ut-1"}})}},
        {"the skills registry's search",
         [](Peers& p, const Instead& instead) {
             p.registry.search({instead.value_or(kPage)});
             return p.registry.api_base() + "/search?";
         },
         {call("pelvask_search", {{"query", "needle"}})},
         "needle"},
        {"the skills registry's detail",
         [](Peers& p, const Instead& instead) {
             p.registry.detail("a", {instead.value_or(PeerReply{.body = R"({"skill":[]})"})});
             return p.registry.api_base() + "/skills/a";
         },
         {call("pelvask_get_detail", {{"slug", "a"}})}},
        {"the AI gateway",
         [](Peers& p, const Instead& instead) {
             p.gateway.peer.route("/v1/models", instead.value_or(kPage));
             return p.gateway.peer.url("/v1/models");
         },
         {call("token_save_token", {{"token", "sk-1"}}), call("token_get_models")}},
        {"the token bridge",
         [](Peers& p, const Instead& instead) {
             p.bridge.peer.route("/api/current-token", instead.value_or(kPage));
             return p.bridge.peer.url("/api/current-token");
         },
         {call("token_refresh_current_token", {{"memberId", 3}})}},
        {"the event report",
         [](Peers& p, const Instead& instead) {
             p.report.peer.route("/api/clientact", instead.value_or(PeerReply{.body = "ok"}));
             return p.report.peer.url("/api/clientact");
         },
         {call("send_event_report",
               {{"endpoint", "clientact"}, {"v", "1.5.2"}, {"a", 701}, {"u", 1111}, {"p", "PC"}, {"m", 3}})},
         "",
         false},
    };
    return all;
}

// The error of the row's last call, after the peer answered as `instead` says.
std::string failure_of(const Row& row, const Instead& instead, std::string& address) {
    Peers p;
    address = row.garble(p, instead);
    auto r = run_ipc(p.h, in_turn(row.calls));
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text.substr(0, 2000);
    const auto answer = r.answer(row.calls.back()["cmd"]);
    EXPECT_TRUE(answer.contains("err")) << answer.dump();
    if (!answer.contains("err")) return {};
    return answer["err"].is_string() ? answer["err"].get<std::string>() : answer["err"].dump();
}

TEST(PeerAnswers, AnAnswerThatCannotBeReadNamesItsPeer) {
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.name);
        std::string address;
        const std::string err = failure_of(row, std::nullopt, address);
        EXPECT_NE(err.find(" (" + address), std::string::npos) << err;
        if (!row.hidden.empty()) {
            EXPECT_EQ(err.find(row.hidden), std::string::npos) << err;
        }
    }
}

// A body nested far past any real answer is refused before anything walks it, and the error
// names the peer; the process lives.
TEST(PeerAnswers, AnAnswerNestedFarPastAnyRealOneIsRefusedAndNamesItsPeer) {
    for (std::size_t depth : {1000u, 10000u, 100000u}) {
        const PeerReply deep{.body = R"({"result":)" + std::string(depth, '[') + std::string(depth, ']') + "}"};
        for (const auto& row : rows()) {
            if (!row.reads_json) continue;
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(depth));
            std::string address;
            const std::string err = failure_of(row, deep, address);
            EXPECT_NE(err.find("nested deeper"), std::string::npos) << err.substr(0, 400);
            EXPECT_NE(err.find(" (" + address), std::string::npos) << err.substr(0, 400);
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
        std::vector<json> calls;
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
