// Secrets the tool or a peer echoes back: a planted key or token must not come back in any
// answer, event, log line or analytics payload, whichever door it was echoed through.
#include <gtest/gtest.h>

#include <functional>

#include "fake_tool.h"
#include "http_peer.h"
#include "online_services.h"
#include "test_home.h"

using namespace testing_support;

namespace {

const char* kSignKey = "sign-PLANTED-bridge-key-0001";

struct Peers {
    TempHome h;
    FakeTool tool{h};
    FakeAccountService account;
    FakeReportServices report;
    Peers() {
        tool.deploy();
        account.apply(h);
        report.apply(h);
        h.vars["AI_TOKEN_BRIDGE_SIGN_KEY"] = kSignKey;
        h.runner_args = {"--log-dir", (h.root() / "logs").string()};
    }
    stdfs::path data() const { return h.root() / "data" / "com.rivoxen.vostrelktool"; }
    std::string log_file() const { return h.read(h.root() / "logs" / "logs"); }
    std::string analytics_store() const { return h.read(data() / "analytics" / "pending.ndjson"); }
};

struct Echo {
    const char* name;
    std::vector<std::string> planted;  // none of these may leave
    std::function<void(Peers&)> prepare;
    json call;
    std::string want_error;         // the echo, masked: proof that it happened
    std::vector<json> before = {};  // calls made first, each waited for
    // Where the answer carries the echo: an error answer, or the "error" of a success answer.
    bool in_ok_answer = false;
};

// A flood of sign-in tokens, each remembered for a while, after a channel's credential.
std::vector<json> flood_of_tokens(int n) {
    std::vector<json> calls;
    for (int i = 0; i < n; ++i)
        calls.push_back(call("get_base_info", {{"pcid", "pc-1"}, {"userToken", "ut-flood-" + std::to_string(i)}}));
    return calls;
}

std::string bodies(const std::vector<RecordedRequest>& reqs) {
    std::string all;
    for (const auto& r : reqs) all += r.target + "\n" + r.body + "\n";
    return all;
}

// The front end hands the failure to analytics: GA4, its offline store and the event report.
std::vector<json> analytics_of(const std::string& text) {
    const json batch = {{"client_id", "c"}, {"events", {{{"name", "channel_action"}, {"params", {{"error", text}}}}}}};
    return {
        call("send_ga4_event", {{"measurementId", "G-TEST"}, {"apiSecret", "ga4-secret"}, {"payload", batch.dump()}}),
        wait(), call("analytics_store_append", {{"lines", batch["events"][0].dump() + "\n"}}),
        call("send_event_report",
             {{"endpoint", "report"}, {"v", "1.5.2"}, {"a", 1}, {"u", 1111}, {"p", text}, {"m", 7}}),
        wait()};
}

TEST(EchoedSecrets, StayOutOfEveryAnswerEventLogAndAnalyticsPayload) {
    const std::vector<Echo> cases = {
        {"a channel token echoed by the tool",
         {"123456:SECRETtokenZZ9"},
         [](Peers& p) {
             p.tool.scenario(
                 {{"channels add *", {{"stderr", "Error: bad token 123456:SECRETtokenZZ9 for qqbot\n"}, {"exit", 1}}}});
         },
         call("add_channel", {{"channel", "qqbot"}, {"flags", {"--token", "123456:SECRETtokenZZ9"}}}),
         "Error: bad token *** for qqbot"},
        {"both tokens of a joined and a separate flag",
         {"xoxb-PLANTED-bot-99", "xapp-PLANTED-app-98"},
         [](Peers& p) {
             p.tool.scenario({{"channels add *",
                               {{"stdout", "trying xoxb-PLANTED-bot-99\n"},
                                {"stderr", "Error: xoxb-PLANTED-bot-99 / xapp-PLANTED-app-98 refused\n"},
                                {"exit", 1}}}});
         },
         call("add_channel", {{"channel", "slack"},
                              {"flags", {"--bot-token=xoxb-PLANTED-bot-99", "--app-token", "xapp-PLANTED-app-98"}}}),
         "Error: *** / *** refused"},
        {"a key the configuration already holds, echoed by the set-up",
         {"sk-PLANTED-config-77", "sk-NEW-cli-5566"},
         [](Peers& p) {
             p.h.write(
                 ".vostrelk/vostrelk.json",
                 R"({"models":{"providers":{"custom":{"apiKey":"sk-PLANTED-config-77","baseUrl":"http://127.0.0.1:9"}}}})");
             p.tool.scenario({{"onboard *",
                               {{"stdout", "using sk-PLANTED-config-77 and sk-NEW-cli-5566\n"},
                                {"stderr", "Error: key sk-PLANTED-config-77 rejected\n"},
                                {"exit", 1}}}});
         },
         call("run_onboard", {{"authChoice", "custom-api-key"},
                              {"apiKey", "sk-NEW-cli-5566"},
                              {"port", 20111},
                              {"installDaemon", false}}),
         "onboard failed: Error: key *** rejected"},
        {"the sign-in token echoed by the account service",
         {"ut-PLANTED-signin-42"},
         [](Peers& p) {
             p.account.reply("/user/getClientDeviceId", -5, nullptr, "bad user_token ut-PLANTED-signin-42");
         },
         call("get_client_device_id", {{"pcid", "pc-1"}, {"userToken", "ut-PLANTED-signin-42"}}),
         "Failed to get device ID: bad user_token *** (code=-5)"},
        {"the sign-in token echoed in the user info answer",
         {"ut-PLANTED-signin-43"},
         [](Peers& p) { p.account.reply("/user/getBaseInfo", -3, nullptr, "token ut-PLANTED-signin-43 unknown"); },
         call("get_base_info", {{"pcid", "pc-1"}, {"userToken", "ut-PLANTED-signin-43"}}),
         "Failed to get user info: token *** unknown (code=-3)"},
        {"the stored gateway key and the bridge signing key echoed by the tool",
         {"sk-PLANTED-stored-31", kSignKey},
         [](Peers& p) {
             p.h.write(p.data() / "token_service.json",
                       R"({"newapi_token":"sk-PLANTED-stored-31","member_id":1,"user_id":2})");
             p.tool.scenario({{"channels remove *",
                               {{"stderr", std::string("Error: sk-PLANTED-stored-31 signed with ") + kSignKey + "\n"},
                                {"exit", 1}}}});
         },
         call("remove_channel", {{"channel", "qqbot"}}),
         "Error: *** signed with ***"},
        {"the secret half of a composed token, echoed alone",
         {"SECRETpartQQ77half"},
         [](Peers& p) {
             p.tool.scenario(
                 {{"channels add *", {{"stderr", "Error: secret SECRETpartQQ77half refused\n"}, {"exit", 1}}}});
         },
         call("add_channel", {{"channel", "qqbot"}, {"flags", {"--token", "102030:SECRETpartQQ77half"}}}),
         "Error: secret *** refused"},
        {"a composed token echoed percent-encoded in an address",
         {"SECRETenc88", "123456%3ASECRETenc88", "123456%3aSECRETenc88"},
         [](Peers& p) {
             p.tool.scenario(
                 {{"channels add *",
                   {{"stderr", "Error: GET /bot123456%3ASECRETenc88/getMe 401 (/bot123456%3aSECRETenc88)\n"},
                    {"exit", 1}}}});
         },
         call("add_channel", {{"channel", "telegram"}, {"flags", {"--token", "123456:SECRETenc88"}}}),
         "Error: GET /bot***/getMe 401 (/bot***)"},
        {"a sign-in token with / + = echoed encoded by the account service",
         {"ut+PLANTED/signin=44", "ut%2BPLANTED%2Fsignin%3D44"},
         [](Peers& p) {
             p.account.reply("/user/getBaseInfo", -3, nullptr, "token ut%2BPLANTED%2Fsignin%3D44 unknown");
         },
         call("get_base_info", {{"pcid", "pc-1"}, {"userToken", "ut+PLANTED/signin=44"}}),
         "Failed to get user info: token *** unknown (code=-3)"},
        {"a token given by a short flag",
         {"tg-PLANTED-short-55"},
         [](Peers& p) {
             p.tool.scenario({{"channels add *", {{"stderr", "Error: tg-PLANTED-short-55 rejected\n"}, {"exit", 1}}}});
         },
         call("add_channel", {{"channel", "telegram"}, {"flags", {"-t", "tg-PLANTED-short-55"}}}),
         "Error: *** rejected"},
        {"a key in the query of an address flag, echoed alone and inside the address",
         {"wh-PLANTED-query-66"},
         [](Peers& p) {
             p.tool.scenario({{"channels add *",
                               {{"stderr",
                                 "Error: wh-PLANTED-query-66 expired at "
                                 "https://oapi.example/robot/send?access_token=wh-PLANTED-query-66\n"},
                                {"exit", 1}}}});
         },
         call("add_channel",
              {{"channel", "dingtalk"},
               {"flags", {"--webhook-url", "https://oapi.example/robot/send?access_token=wh-PLANTED-query-66"}}}),
         "Error: *** expired at https://oapi.example/robot/send?access_token=***"},
        {"a key the tool never saw, in the query of an address it echoes",
         {"https://hooks.example/x?token=gw-PLANTED-unknown-67"},
         [](Peers& p) {
             p.tool.scenario({{"channels remove *",
                               {{"stderr", "Error: POST https://hooks.example/x?token=gw-PLANTED-unknown-67 failed\n"},
                                {"exit", 1}}}});
         },
         call("remove_channel", {{"channel", "qqbot"}}),
         "Error: POST https://hooks.example/x?token=*** failed"},
        {"an AES key and an authorization header of a channel record, echoed by a later run",
         {"aes-PLANTED-wecom-68", "hdr-PLANTED-bearer-69"},
         [](Peers& p) {
             p.tool.scenario(
                 {{"channels remove *",
                   {{"stderr", "Error: aes-PLANTED-wecom-68 and hdr-PLANTED-bearer-69 do not match\n"}, {"exit", 1}}}});
         },
         call("remove_channel", {{"channel", "wecom"}}),
         "Error: *** and *** do not match",
         {call("write_channel_config", {{"channel", "wecom"},
                                        {"config",
                                         {{"encodingAESKey", "aes-PLANTED-wecom-68"},
                                          {"headers", {{"Authorization", "Bearer hdr-PLANTED-bearer-69"}}}}}})}},
        {"a channel token still known after a flood of sign-in tokens",
         {"bot-PLANTED-kept-70"},
         [](Peers& p) {
             p.tool.scenario(
                 {{"channels add *", {{"stdout", "ok\n"}, {"exit", 0}}},
                  {"channels remove *", {{"stderr", "Error: bot-PLANTED-kept-70 still bound\n"}, {"exit", 1}}}});
         },
         call("remove_channel", {{"channel", "slack"}}),
         "Error: *** still bound",
         [] {
             std::vector<json> calls = {
                 call("add_channel", {{"channel", "slack"}, {"flags", {"--bot-token", "bot-PLANTED-kept-70"}}})};
             for (auto& c : flood_of_tokens(70)) calls.push_back(std::move(c));
             return calls;
         }()},
        {"a failure reported inside a success answer",
         {"sk-PLANTED-okanswer-71"},
         [](Peers& p) {
             p.h.write(".vostrelk/vostrelk.json",
                       R"({"models":{"providers":{"custom":{"apiKey":"sk-PLANTED-okanswer-71"}}}})");
         },
         call("install_cli_upgrade_tiered",
              {{"manifestJson", R"({"cdn_base_url":"http://127.0.0.1:1/","node":{"version":"22.14.0","packages":{}},)"
                                R"("vostrelk_with_deps":{"version":"2026.2.1","packages":{}}})"},
               {"installDir", "/nowhere/install"},
               {"useCdnSnapshot", false},
               {"nodeArchive", "/x/a.tar.gz"},
               {"targetNodeVersion", "sk-PLANTED-okanswer-71"}}),
         "node 目标版本不一致：target_node_version=*** 与 manifest.node.version=22.14.0 "
         "不匹配，拒绝安装（失败即重部署）",
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peers p;
        c.prepare(p);
        std::vector<json> input;
        for (const auto& b : c.before) {
            input.push_back(b);
            input.push_back(wait());
        }
        input.push_back(c.call);
        input.push_back(wait());
        // What the front end would hand on: the answer's text, and the planted secrets themselves
        // in case some other text of the page carried them.
        std::string handed = c.want_error;
        for (const auto& s : c.planted) handed += " " + s;
        for (auto& a : analytics_of(handed)) input.push_back(std::move(a));
        auto r = run_ipc(p.h, input);

        const json answer = r.answer(c.call["cmd"]);
        const json shown =
            c.in_ok_answer ? answer.value("ok", json::object()).value("error", json()) : answer.value("err", json());
        EXPECT_EQ(shown, c.want_error) << answer.dump();
        std::string all = p.log_file() + r.stderr_text + bodies(p.report.peer.requests()) + p.analytics_store();
        for (const auto& l : r.lines) all += l.dump() + "\n";
        for (const auto& s : c.planted) EXPECT_EQ(all.find(s), std::string::npos) << s << " left in: " << all;
        // The payloads did go out, masked.
        EXPECT_NE(bodies(p.report.peer.requests("/mp/collect")).find("***"), std::string::npos);
        EXPECT_NE(p.analytics_store().find("***"), std::string::npos);
        EXPECT_FALSE(p.log_file().empty());
    }
}

// The forms a secret takes on the wire: as written, inside a JSON text (as nlohmann writes it,
// and with "\/" as other encoders write a slash), percent-encoded with either case of hex digit.
std::string json_inner(const std::string& s) {
    const std::string d = json(s).dump();
    return d.substr(1, d.size() - 2);
}
std::string slash_escaped(std::string s) {
    for (auto at = s.find('/'); at != std::string::npos; at = s.find('/', at + 2)) s.replace(at, 1, "\\/");
    return s;
}
std::string percent(const std::string& s, bool upper) {
    const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// One kind of secret, made known the way the application learns it.
struct SecretKind {
    const char* name;
    std::string secret;
    std::string part;  // what is secret on its own: the half after an id, the value after a scheme
    std::function<void(Peers&)> prepare = [](Peers&) {};
    std::vector<json> before = {};
};

// Each form of the kind's secret as one echo of it.
std::vector<std::string> forms_of(const SecretKind& k) {
    return {"whole " + k.secret,
            "json " + json_inner(k.secret),
            "json-slash " + slash_escaped(json_inner(k.secret)),
            "encoded " + percent(k.secret, true) + " " + percent(k.secret, false),
            "part " + k.part + " " + percent(k.part, true),
            "query https://cb.example/r?q=" + percent(k.secret, true) + "&page=2",
            "header Authorization: Bearer " + k.part};
}

// What may not be seen anywhere, in any of those forms.
std::vector<std::string> planted_forms(const SecretKind& k) {
    std::vector<std::string> out;
    for (const auto& v : {k.secret, k.part})
        for (const auto& f : {v, json_inner(v), slash_escaped(json_inner(v)), percent(v, true), percent(v, false)})
            out.push_back(f);
    return out;
}

// Where an echo comes from, and which answer shows it.
struct EchoSource {
    const char* name;
    // Sets the source up to echo `text`; returns the call whose answer carries it.
    std::function<json(Peers&, HttpPeer& provider, const std::string& text)> echo;
    bool ok_answer;
};

TEST(EchoedSecrets, EveryFormOfEveryKindIsMaskedWhateverEchoesItAndWhereverItGoes) {
    const std::vector<SecretKind> kinds = {
        {"a channel's composed token",
         "102030:QQsec/ret+77=",
         "QQsec/ret+77=",
         [](Peers&) {},
         {call("add_channel", {{"channel", "qqbot"}, {"flags", {"--token", "102030:QQsec/ret+77="}}})}},
        {"a provider key of the configuration", "sk-PLANTED/cfg+88=", "sk-PLANTED/cfg+88=",
         [](Peers& p) {
             p.h.write(".vostrelk/vostrelk.json",
                       R"({"models":{"providers":{"custom":{"apiKey":"sk-PLANTED/cfg+88="}}}})");
         }},
        {"the sign-in token",
         "ut+PLANTED/signin=44",
         "ut+PLANTED/signin=44",
         [](Peers&) {},
         {call("get_client_device_id", {{"pcid", "pc-1"}, {"userToken", "ut+PLANTED/signin=44"}})}},
        {"the authorization header of a channel record",
         "Bearer hdr/PLANTED+69=",
         "hdr/PLANTED+69=",
         [](Peers&) {},
         {call("write_channel_config",
               {{"channel", "wecom"}, {"config", {{"headers", {{"Authorization", "Bearer hdr/PLANTED+69="}}}}}})}},
        {"a channel password with a quote and a backslash",
         R"(pw"PLANTED\pass/90)",
         R"(pw"PLANTED\pass/90)",
         [](Peers&) {},
         {call("write_channel_config", {{"channel", "irc"}, {"config", {{"password", R"(pw"PLANTED\pass/90)"}}}})}},
        {"the stored gateway key", "sk-PLANTED/stored+31=", "sk-PLANTED/stored+31=",
         [](Peers& p) {
             p.h.write(p.data() / "token_service.json",
                       R"({"newapi_token":"sk-PLANTED/stored+31=","member_id":1,"user_id":2})");
         }},
        {"a key in the address of a flag",
         "wh-PLANTED-query-66",
         "wh-PLANTED-query-66",
         [](Peers&) {},
         {call("add_channel",
               {{"channel", "dingtalk"},
                {"flags", {"--webhook-url", "https://oapi.example/send?access_token=wh-PLANTED-query-66"}}})}},
    };
    const std::vector<EchoSource> sources = {
        {"the tool's failing output, streamed",
         [](Peers& p, HttpPeer&, const std::string& text) {
             p.tool.scenario({{"channels remove *", {{"stdout", text}, {"stderr", text}, {"exit", 1}}}});
             return call("remove_channel", {{"channel", "qqbot"}});
         },
         false},
        {"the tool's output in a success answer",
         [](Peers& p, HttpPeer&, const std::string& text) {
             p.tool.scenario({{"channels logs *", {{"stdout", text}}}});
             return call("get_channel_logs", {{"channel", "qqbot"}});
         },
         true},
        {"a peer's body quoted in an error",
         [](Peers&, HttpPeer& provider, const std::string& text) {
             provider.route("/v1/chat/completions", PeerReply{.status = 401, .body = R"({"error":")" + text + R"("})"});
             return call("verify_api_key",
                         {{"baseUrl", provider.url("/v1")}, {"apiKey", "sk-other-verify-1"}, {"modelId", "m"}});
         },
         false},
        {"a peer's record in a success answer",
         [](Peers& p, HttpPeer&, const std::string& text) {
             p.account.reply("/user/getBaseInfo", 1, {{"member_id", 5}, {"username", text}, {"login_way", 1}});
             return call("get_base_info", {{"pcid", "pc-1"}, {"userToken", "ut-other-base-2"}});
         },
         true},
    };
    for (const auto& kind : kinds) {
        for (const auto& source : sources) {
            SCOPED_TRACE(std::string(kind.name) + " / " + source.name);
            Peers p;
            HttpPeer provider;
            kind.prepare(p);
            std::string text;
            for (const auto& f : forms_of(kind)) text += f + "\n";
            const json echo_call = source.echo(p, provider, text);
            std::vector<json> input;
            for (const auto& b : kind.before) {
                input.push_back(b);
                input.push_back(wait());
            }
            input.push_back(echo_call);
            input.push_back(wait());
            // The page hands what it was shown, and the secret itself, to analytics.
            std::string handed;
            for (const auto& f : forms_of(kind)) handed += f + " ";
            for (auto& a : analytics_of(handed)) input.push_back(std::move(a));
            auto r = run_ipc(p.h, input);

            const json answer = r.answer(echo_call["cmd"]);
            const json shown = answer.value(source.ok_answer ? "ok" : "err", json());
            EXPECT_NE(shown.dump().find("***"), std::string::npos) << "no masked echo in " << answer.dump();
            std::string all = p.log_file() + r.stderr_text + bodies(p.report.peer.requests()) + p.analytics_store();
            for (const auto& l : r.lines) all += l.dump() + "\n";
            for (const auto& s : planted_forms(kind)) {
                const auto at = all.find(s);
                EXPECT_EQ(at, std::string::npos)
                    << s << " left in: " << (at == std::string::npos ? "" : all.substr(at < 200 ? 0 : at - 200, 400));
            }
            EXPECT_NE(bodies(p.report.peer.requests("/mp/collect")).find("***"), std::string::npos);
            EXPECT_NE(p.analytics_store().find("***"), std::string::npos);
        }
    }
}

// A long output is cut to its start and its end; a cut that falls inside a secret must not leave
// the part on either side of it readable.
const std::string kCutToken = "cut-PLANTED-HEAD-TAIL-88";

// Filler with the token placed so that a cut of the start at each of `heads` bytes falls 16
// characters into it, and a cut keeping the last `tail` bytes 8 characters into it.
std::string around_cuts(const std::vector<std::size_t>& heads, std::size_t tail) {
    std::string t;
    for (auto h : heads) {
        t += std::string(h - 16 - t.size(), 'a');
        t += kCutToken + "\n";
    }
    t += std::string(3000, 'm') + "\n";
    t += kCutToken + std::string(tail - kCutToken.size() + 8 - 1, 'b') + "\n";
    return t;
}

TEST(EchoedSecrets, ACutThroughALongOutputLeavesNoPartOfASecret) {
    struct Case {
        const char* name;
        json scenario;
        json call;
        bool ok_answer;
        std::string cut = "...(截断)...";  // how the answer shows where it was cut
    };
    const std::vector<Case> cases = {
        {"the streamed error of a failing run",
         {{"channels remove *", {{"stderr", around_cuts({4096}, 4096)}, {"exit", 1}}}},
         call("remove_channel", {{"channel", "slack"}}),
         false},
        {"the captured error of a failing run",
         {{"channels logs *", {{"stderr", around_cuts({4096}, 4096)}, {"exit", 1}}}},
         call("get_channel_logs", {{"channel", "slack"}}),
         false},
        {"the output of a run, cut for the log and for the answer",
         {{"channels logs *", {{"stdout", around_cuts({2000, 128 * 1024}, 128 * 1024)}}}},
         call("get_channel_logs", {{"channel", "slack"}}),
         true},
        {"a streamed line longer than any line is kept",
         {{"channels remove *", {{"stderr", std::string(64 * 1024 - 16, 'a') + kCutToken + "\n"}, {"exit", 1}}}},
         call("remove_channel", {{"channel", "slack"}}),
         false},
        {"the start of a status that holds no document",
         {{"channels status *", {{"stdout", std::string(200 - 16, 'a') + kCutToken + "\n"}}}},
         call("get_channels_status"),
         false,
         "first 200 chars="},
        {"a doctor's finding, cut to one line of the report",
         {{"doctor *", {{"stdout", "\u25C7  Keys\n\u2502  " + std::string(117 - 16, 'a') + kCutToken + "\n"}}}},
         call("run_doctor"),
         true,
         "a***\""},  // masked, the finding is short enough to need no cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peers p;
        p.tool.scenario(c.scenario);
        auto r = run_ipc(p.h, {call("add_channel", {{"channel", "slack"}, {"flags", {"--bot-token", kCutToken}}}),
                               wait(), c.call, wait()});
        const json answer = r.answer(c.call["cmd"]);
        ASSERT_TRUE(answer.contains(c.ok_answer ? "ok" : "err")) << answer.dump().substr(0, 500);
        EXPECT_NE(answer.dump().find(c.cut), std::string::npos) << answer.dump().substr(0, 500);
        std::string all = p.log_file() + r.stderr_text;
        for (const auto& l : r.lines) all += l.dump() + "\n";
        for (const std::string part : {"PLANTED-HEAD", "HEAD-TAIL-88"}) {
            const auto at = all.find(part);
            EXPECT_EQ(at, std::string::npos)
                << part << " left in: " << (at == std::string::npos ? "" : all.substr(at < 100 ? 0 : at - 100, 200));
        }
    }
}

}  // namespace
