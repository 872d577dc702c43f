// The account service, sign-in window, channel id, event report, GA4 relay, analytics
// store and popup configuration, in this process against local peers.
#include <gtest/gtest.h>

#include "commands/analytics_store/analytics_store.h"
#include "commands/channel/channel.h"
#include "commands/event_report/event_report.h"
#include "commands/ga4/ga4.h"
#include "commands/member/member.h"
#include "commands/popup/popup.h"
#include "env_var.h"
#include "log_capture.h"
#include "online_services.h"
#include "platform/system.h"
#include "recording_app.h"

using namespace testing_support;
using namespace std::chrono_literals;
namespace member = commands::member;
namespace store = commands::analytics_store;

namespace {

struct Online : ::testing::Test {
    TempHome home;
    FakeAccountService account;
    FakeReportServices report;
    void SetUp() override {
        account.apply(home);
        report.apply(home);
        home.apply_to_process();
    }
};

const json kUser = {{"member_id", 42}, {"username", "u"}, {"login_way", 2}};

TEST_F(Online, BaseInfoRequestAndResultCodes) {
    LogCapture log;
    account.reply("/user/getBaseInfo", 1, kUser);
    auto r = member::get_base_info("PC", "tok");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), R"({"member_id":42,"username":"u","usericon":null,"login_way":2})");
    auto sent = account.peer.requests("/apiv2/user/getBaseInfo").at(0);
    EXPECT_EQ(sent.body,
              R"({"app_id":701,"lspcid":["PC"],"pcid":"PC","union_id":1111,"user_token":"tok","version":"1.5.2"})");
    EXPECT_EQ(sent.header("User-Agent"), "Vostrelk/1.5.2");
    EXPECT_TRUE(log.has("[member] get_base_info ok, member_id=42"));
    EXPECT_FALSE(log.has("tok\""));

    struct Case {
        int result;
        json message;
        std::string expect;
    } cases[] = {
        {-1000, "whatever", "Not logged in or token expired"}, {-2000, nullptr, "Invalid app_id"},
        {0, "坏", "Failed to get user info: 坏 (code=0)"},     {0, nullptr, "Failed to get user info:  (code=0)"},
        {1, nullptr, "Missing 'data' field in response"},
    };
    for (const auto& c : cases) {
        account.reply("/user/getBaseInfo", c.result, nullptr, c.message);
        EXPECT_EQ(member::get_base_info("PC", "tok").error(), c.expect);
    }
    account.reply("/user/getBaseInfo", 1, kUser, nullptr, 500);  // a reply that decodes is judged by its result
    EXPECT_TRUE(member::get_base_info("PC", "tok"));
}

TEST_F(Online, FailingServiceIsToldByItsStatusNotAsAParseError) {
    struct Case {
        int status;
        std::string body;
        std::string expect;
    } cases[] = {
        {500, "Internal error", "Account service returned HTTP 500 Internal Server Error"},
        {502, "", "Account service returned HTTP 502 Bad Gateway"},
        {404, "<html>", "Account service returned HTTP 404 Not Found"},
    };
    for (const auto& c : cases) {
        account.peer.route("/apiv2/user/getBaseInfo", PeerReply{.status = c.status, .body = c.body});
        EXPECT_EQ(member::get_base_info("PC", "tok").error(), c.expect) << c.status;
        account.peer.route("/apiv2/user/getClientDeviceId", PeerReply{.status = c.status, .body = c.body});
        EXPECT_EQ(member::get_client_device_id("PC", std::nullopt).error(), c.expect) << c.status;
    }
}

TEST_F(Online, UndecodableRepliesAreParseFailures) {
    const std::string bad[] = {
        R"({"result":"1","data":{"member_id":1,"username":"u","login_way":1}})",
        R"({"result":1.5})",
        R"({"result":1,"result":1})",
        R"({"result":1,"data":{"member_id":"1","username":"u","login_way":1}})",
        R"({"message":"x"})",
        "<html>",
    };
    for (const auto& b : bad) {
        account.peer.route("/apiv2/user/getBaseInfo", PeerReply{.body = b});
        auto r = member::get_base_info("PC", "tok");
        ASSERT_FALSE(r) << b;
        EXPECT_TRUE(r.error().starts_with("Failed to parse response: ")) << r.error();
    }
    account.peer.route(
        "/apiv2/user/getBaseInfo",
        PeerReply{.body = R"({"result":1,"extra":[],"data":{"member_id":1,"username":"u","login_way":1,"more":0}})"});
    EXPECT_TRUE(member::get_base_info("PC", "tok"));
    EXPECT_FALSE(member::decode_device_reply(
        R"({"result":1,"data":{"device_id":1,"member_id":1,"username":"u","login_way":1}})"));
}

TEST_F(Online, DeviceIdSendsTheTokenOnlyWhenNotEmpty) {
    LogCapture log;
    account.reply("/user/getClientDeviceId", 1,
                  {{"device_id", 9},
                   {"member_id", 0},
                   {"username", ""},
                   {"usericon", "i"},
                   {"login_way", 0},
                   {"user_token", "d"}});
    ASSERT_TRUE(member::get_client_device_id("PC", std::nullopt));
    ASSERT_TRUE(member::get_client_device_id("PC", ""));
    auto r = member::get_client_device_id("PC", "tok");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dump(),
              R"({"device_id":9,"member_id":0,"username":"","usericon":"i","login_way":0,"user_token":"d"})");
    auto sent = account.peer.requests("/apiv2/user/getClientDeviceId");
    const std::string base = R"({"app_id":701,"pcid":"PC","product_name":"Vostrelk部署助手","union_id":1111)";
    EXPECT_EQ(sent[0].body, base + R"(,"version":"1.5.2"})");
    EXPECT_EQ(sent[1].body, sent[0].body);
    EXPECT_EQ(sent[2].body, base + R"(,"user_token":"tok","version":"1.5.2"})");
    EXPECT_TRUE(log.has("pcid_len=2, has_token=false"));
    EXPECT_TRUE(log.has("pcid_len=2, has_token=true"));
    account.reply("/user/getClientDeviceId", -1000, nullptr, "x");
    EXPECT_EQ(member::get_client_device_id("PC", "tok").error(), "Failed to get device ID: x (code=-1000)");
    const EnvVar closed_account("VOSTRELK_ACCOUNT_API_BASE", "http://127.0.0.1:" + std::to_string(closed_port()));
    EXPECT_TRUE(member::get_client_device_id("PC", "tok").error().starts_with("Network request failed: "));
}

TEST_F(Online, LoginWindowCatchesTheCallbackFromAnyPage) {
    RecordingApp app;
    app.add_window("popup-window");
    ASSERT_TRUE(member::open_login_window(app));
    ASSERT_TRUE(member::open_login_window(app));  // replaces, never two
    auto made = app.created_windows();
    ASSERT_EQ(made.size(), 2u);
    const auto& cfg = made[1];
    EXPECT_EQ(cfg.label, "login");
    EXPECT_EQ(cfg.url, account.base() + "/clientlogin?app_id=701&union_id=1111&version=1.5.2");
    EXPECT_EQ(cfg.title, "扫码登录");
    EXPECT_EQ(cfg.width, 460);
    EXPECT_EQ(cfg.height, 560);
    EXPECT_TRUE(cfg.ephemeral);
    EXPECT_TRUE(cfg.center);
    ASSERT_EQ(cfg.init_scripts.size(), 1u);
    EXPECT_NE(cfg.init_scripts[0].find(std::string("https://") + member::kLoginCallbackHost + "/login-callback"),
              std::string::npos);

    const std::string cb = std::string("https://") + member::kLoginCallbackHost + "/login-callback";
    EXPECT_TRUE(cfg.on_navigation(account.base() + "/other"));
    EXPECT_TRUE(cfg.on_navigation(cb + "/?user_token=x"));
    EXPECT_TRUE(cfg.on_navigation("https://" + std::string(member::kLoginCallbackHost) + "/elsewhere"));

    // The login page may have moved on to another site: the callback still ends the sign-in
    // and the window closes.
    app.window("login")->set_url("https://other-site.example/scan?step=2");
    EXPECT_FALSE(cfg.on_navigation(cb + "?user_token=a%26b%3Dc%2Bd+e&expire_time=-17&user_token=a%26b%3Dc%2Bd+e"));
    auto ev = app.events("login-success");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].payload.dump(), R"({"user_token":"a&b=c+d e","expire_time":-17})");
    // The token in clear goes to the main page alone, not to the popup's.
    EXPECT_EQ(ev[0].target, "main");
    EXPECT_FALSE(app.get_window("login"));

    ASSERT_TRUE(member::open_login_window(app));
    app.window("login")->set_url(account.base() + "/clientlogin");
    EXPECT_FALSE(app.created_windows().back().on_navigation(cb + "?user_token=&expire_time=5"));
    EXPECT_EQ(app.events("login-success").size(), 1u);  // no token, no event; still closed
    EXPECT_FALSE(app.get_window("login"));
}

TEST(LoginCallback, ExpiryReading) {
    const std::string cb = std::string("https://") + member::kLoginCallbackHost + "/login-callback?user_token=t";
    struct Case {
        std::string q;
        std::int64_t expect;
    } cases[] = {{"&expire_time=abc", 0},
                 {"&expire_time=", 0},
                 {"", 0},
                 {"&expire_time=9223372036854775808", 0},
                 {"&expire_time=%2B5", 5},
                 {"&expire_time=%2B-5", 0},  // two signs are no number
                 {"&expire_time=+5", 0},
                 {"&expire_time=1700000000", 1700000000},
                 {"&expire_time=-3", -3}};
    for (const auto& c : cases) EXPECT_EQ(member::parse_login_callback(cb + c.q)->expire_time, c.expect) << c.q;
}

TEST_F(Online, ClearLoginSessionClearsAndDestroys) {
    RecordingApp app;
    member::clear_login_session(app);  // nothing open: nothing done
    ASSERT_TRUE(member::open_login_window(app));
    auto w = app.window("login");
    member::clear_login_session(app);
    EXPECT_EQ(w->calls(), (std::vector<std::string>{"clear_browsing_data", "destroy"}));
    EXPECT_FALSE(app.get_window("login"));
}

TEST(ChannelId, FirstValidCandidateWins) {
    TempHome h;
    struct Case {
        std::string text;
        std::optional<std::int32_t> id;
    } cases[] = {{"2001", 2001}, {" 42 \n", 42}, {"+42", 42}, {"00042", 42}, {"65535", 65535},
                 {"0", {}},      {"65536", {}},  {"-5", {}},  {"12a", {}},   {"1 2", {}},
                 {"0x10", {}},   {"", {}},       {"\xff", {}}};
    for (const auto& c : cases) {
        h.write("c", c.text);
        EXPECT_EQ(commands::channel::parse_channel_file(h.home() / "c"), c.id) << c.text;
    }
    h.write("sys", "2001");
    h.write("user", "3001");
    h.write("bad", "0");
    using P = std::filesystem::path;
    EXPECT_EQ(commands::channel::union_id_from({h.home() / "sys", h.home() / "user"}), 2001);
    EXPECT_EQ(commands::channel::union_id_from({h.home() / "missing", h.home() / "bad", h.home() / "user"}), 3001);
    EXPECT_EQ(commands::channel::union_id_from({P("/nonexistent/x")}), 1111);
    h.apply_to_process();
    auto cands = commands::channel::channel_candidates();
    ASSERT_GE(cands.size(), 2u);
    EXPECT_EQ(cands[1], h.home() / ".vostrelk" / "channel");
}

TEST_F(Online, EventReportSignsAndReadsTheCode) {
    LogCapture log;
    report.peer.route(
        "/api/clientact",
        std::vector<PeerReply>{{.body = " 1\n"}, {.body = "-3"}, {.body = "1.0"}, {.status = 500, .body = "0"}});
    EXPECT_EQ(commands::event_report::send_event_report("clientact", "1.5.2.0", 701, 1111, "PC", 3).value(), 1);
    EXPECT_EQ(commands::event_report::send_event_report("clientact", "1.5.2.0", 701, 2222, "PC", 3).value(), -3);
    EXPECT_TRUE(log.has("[event_report] clientact m=3 服务端返回错误码: -3"));
    EXPECT_EQ(commands::event_report::send_event_report("clientact", "1.5.2.0", 701, 1, "PC", 3).error(),
              "Failed to parse response: 1.0 (" + report.peer.url("/api/clientact") + ")");
    EXPECT_EQ(commands::event_report::send_event_report("clientact", "1.5.2.0", 701, 1, "PC", 3).value(), 0);
    auto sent = report.peer.requests("/api/clientact");
    const std::string k = "44b00676e721faa7";  // md5("701PC1.5.2.03") characters 8 to 23
    EXPECT_EQ(sent[0].body, R"({"a":701,"k":")" + k + R"(","m":3,"p":"PC","u":1111,"v":"1.5.2.0"})");
    EXPECT_EQ(json::parse(sent[1].body)["k"], k);  // the channel takes no part
    for (auto [body, code] : {std::pair{"1", 1}, {"+1", 1}, {"0", 0}})
        EXPECT_EQ(commands::event_report::parse_reply_code(body), code);
    for (auto body : {"ok", "", "1.0", "1 2", "+-3", "-+3"})
        EXPECT_FALSE(commands::event_report::parse_reply_code(body)) << body;
}

// Digests computed outside the code under test (md5sum of the joined fields), so a
// change of field order, separator or cut shows.
TEST(EventReportSign, MiddleOfTheDigest) {
    struct Case {
        std::int32_t a;
        const char* p;
        const char* v;
        std::int32_t m;
        const char* k;
    } cases[] = {
        {701, "X", "1.5.2.0", 3, "ad1394e5edf20e1f"},     // md5("701X1.5.2.03") = 6e0c9126ad1394e5edf20e1f3d191102
        {701, "PC", "1.5.2.0", 3, "44b00676e721faa7"},    // 7928c7c644b00676e721faa7a9274d51
        {-1, "", "", -2, "d1f5e1a62e103487"},             // md5("-1-2") = fe8f0f19d1f5e1a62e10348727f40e73
        {701, "设备", "1.5.2.0", 3, "a6f4f5b3327fee2f"},  // UTF-8 bytes: 071a64c9a6f4f5b3327fee2fff14de44
        {2147483647, "p", "v", -2147483647 - 1, "c42e8b103db69404"},  // 54fb8b88c42e8b103db69404e133e900
    };
    for (const auto& c : cases)
        EXPECT_EQ(commands::event_report::calc_sign(c.a, c.p, c.v, c.m), c.k) << c.a << c.p << c.m;
}

TEST_F(Online, Ga4AnswersTheStatusAndKeepsTheSecretOut) {
    LogCapture log;
    report.peer.route("/mp/collect", std::vector<PeerReply>{{.status = 204}, {.status = 400}});
    EXPECT_EQ(commands::ga4::send_ga4_event("G-1", "s3cret-api", "").value(), 204);
    EXPECT_EQ(commands::ga4::send_ga4_event("G-1", "s3cret-api", "{\"a\":1}").value(), 400);
    EXPECT_TRUE(log.has("[ga4] send_ga4_event HTTP 400"));
    auto sent = report.peer.requests("/mp/collect");
    EXPECT_EQ(sent[0].target, "/mp/collect?measurement_id=G-1&api_secret=s3cret-api");
    EXPECT_EQ(sent[0].body, "");
    EXPECT_EQ(sent[1].body, "{\"a\":1}");
    const EnvVar closed_ga4("VOSTRELK_GA4_BASE", "http://127.0.0.1:" + std::to_string(closed_port()));
    auto e = commands::ga4::send_ga4_event("G-1", "s3cret-api", "");
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().starts_with("GA4 request failed: "));
    EXPECT_EQ(e.error().find("s3cret-api"), std::string::npos);
    EXPECT_EQ(e.error().find("api_secret"), std::string::npos);
    EXPECT_FALSE(log.has("s3cret-api"));
}

TEST(AnalyticsStore, AppendsReadsCapsAndClears) {
    TempHome h;
    h.apply_to_process();
    EXPECT_EQ(store::analytics_store_read_pending().value(), "");
    auto path = platform::app_data_dir() / "analytics" / "pending.ndjson";
    EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
    ASSERT_TRUE(store::analytics_store_append("{\"n\":1}\n"));
    ASSERT_TRUE(store::analytics_store_append("{\"n\":2}\n"));
    EXPECT_EQ(store::analytics_store_read_pending().value(), "{\"n\":1}\n{\"n\":2}\n");
    h.write(path, std::string(store::kMaxBytes - 1, 'x'));
    ASSERT_TRUE(store::analytics_store_append("0123456789"));
    EXPECT_EQ(std::filesystem::file_size(path), store::kMaxBytes + 9);
    LogCapture log;
    ASSERT_TRUE(store::analytics_store_append("dropped"));
    EXPECT_EQ(std::filesystem::file_size(path), store::kMaxBytes + 9);
    EXPECT_TRUE(log.has("[analytics_store] 文件已超 2MB 上限，丢弃新事件"));
    h.write(path, "\xff\n");
    EXPECT_TRUE(store::analytics_store_read_pending().error().starts_with("读取 analytics store 失败: "));
    ASSERT_TRUE(store::analytics_store_clear());
    ASSERT_TRUE(store::analytics_store_clear());
    EXPECT_EQ(store::analytics_store_read_pending().value(), "");
    ASSERT_TRUE(store::analytics_store_append(""));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(PopupConfig, FetchesHttpOnlyWithTheBrowserAgent) {
    HttpPeer peer;
    peer.route("/cfg.json",
               std::vector<PeerReply>{{.body = ""}, {.body = "{\"popup\":{}}"}, {.status = 404}, {.status = 304}});
    EXPECT_EQ(commands::popup::fetch_popup_config(peer.url("/cfg.json?v=1")).value(), "");
    EXPECT_EQ(commands::popup::fetch_popup_config(peer.url("/cfg.json")).value(), "{\"popup\":{}}");
    EXPECT_EQ(commands::popup::fetch_popup_config(peer.url("/cfg.json")).error(), "HTTP 404 Not Found");
    EXPECT_EQ(commands::popup::fetch_popup_config(peer.url("/cfg.json")).error(), "HTTP 304 Not Modified");
    auto sent = peer.requests("/cfg.json");
    EXPECT_EQ(sent[0].header("User-Agent"), commands::popup::kUserAgent);
    EXPECT_FALSE(sent[1].has_header("Cookie"));
    for (auto bad : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url"})
        EXPECT_TRUE(commands::popup::fetch_popup_config(bad).error().starts_with("Request failed: ")) << bad;
}

}  // namespace
