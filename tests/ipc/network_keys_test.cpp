// API-key checks in both request forms through ipc-runner against the fake provider.
#include <gtest/gtest.h>

#include "network_ipc.h"

using namespace network_ipc;

namespace {

// The last four characters, WXYZ, are the part that logs and answers may show after the mask.
const std::string kKey = "sk-live-0123456789abcdefWXYZ";

json verify(const std::string& base, const std::string& model, const std::string& key = kKey) {
    return call("verify_api_key", {{"baseUrl", base}, {"apiKey", key}, {"modelId", model}});
}

// The tests compare this with the received body as text, so field order and value types have to
// match too.
std::string chat_body(const std::string& model) {
    return json({{"model", model},
                 {"messages", json::array({{{"role", "user"}, {"content", "Hi"}}})},
                 {"max_tokens", 5},
                 {"stream", false}})
        .dump();
}

TEST(VerifyApiKeyIpc, OpenAiCompatibleRequestForms) {
    TempHome h;
    HttpPeer peer;
    peer.route("/v1/models", PeerReply{.body = "{\"data\":[]}"});
    peer.route("/v1/chat/completions", PeerReply{.body = "{\"error\":{\"message\":\"quota\"}}"});
    // A blank model, even one of spaces only, checks the key with a GET of the model list.
    // Otherwise a chat request is sent without the first segment of the name:
    // "litellm/openai/gpt-4o" loses only "litellm/". In "gpt-4o/" nothing follows the slash, so
    // the name is sent whole.
    struct Case {
        std::string model, method, path, body;
    } cases[] = {
        {"", "GET", "/v1/models", ""},
        {"   ", "GET", "/v1/models", ""},
        {"openai/gpt-4o", "POST", "/v1/chat/completions", chat_body("gpt-4o")},
        {"litellm/openai/gpt-4o", "POST", "/v1/chat/completions", chat_body("openai/gpt-4o")},
        {"gpt-4o/", "POST", "/v1/chat/completions", chat_body("gpt-4o/")},
    };
    std::vector<json> in;
    for (const auto& c : cases) {
        // The base ends in a slash, yet the expected paths have a single one, so the slash must be
        // dropped before the path is joined on.
        in.push_back(verify(peer.url("/v1/"), c.model));
        // Each check ends before the next begins, so seen[i] and answer i both belong to cases[i].
        in.push_back(json{{"wait", true}});
    }
    auto r = run_ipc(h, in);
    auto seen = peer.requests();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(r.answer("verify_api_key", i)["ok"], "HTTP 200") << i;  // the body is not examined
        EXPECT_EQ(seen[i].method, c.method) << i;
        EXPECT_EQ(seen[i].target, c.path) << i;
        EXPECT_EQ(seen[i].body, c.body) << i;
        EXPECT_EQ(seen[i].header("Authorization"), "Bearer " + kKey);
        EXPECT_EQ(seen[i].header("Content-Type"), c.method == "POST" ? "application/json" : "");
        EXPECT_FALSE(seen[i].has_header("User-Agent"));
    }
    EXPECT_NE(r.stderr_text.find("去掉 LiteLLM 路由前缀: litellm/openai/gpt-4o → openai/gpt-4o"), std::string::npos);
    EXPECT_NE(r.stderr_text.find("key=****WXYZ"), std::string::npos);
    EXPECT_EQ(r.stderr_text.find(kKey), std::string::npos);
}

TEST(VerifyApiKeyIpc, GeminiNativeFormAndItsKeyInvalidRule) {
    TempHome h;
    HttpPeer peer;
    // The Gemini host name sits in the path of the peer's address, which is enough to select the
    // native request form while the traffic stays local.
    const std::string path = "/generativelanguage.googleapis.com/v1beta/models/gemini-2.0-flash:generateContent";
    peer.route(path,
               std::vector<PeerReply>{
                   PeerReply{.body = "{}"},
                   PeerReply{.status = 400,
                             .body = "{\"error\":{\"status\":\"INVALID_ARGUMENT\",\"reason\":\"API_KEY_INVALID\"}}"},
                   PeerReply{.status = 400, .body = "bad request"},
               });
    // The base carries the /openai/ suffix of the compatible form; the native request has to leave
    // it out to reach the path above.
    const std::string base = peer.url("/generativelanguage.googleapis.com/v1beta/openai/");
    // A key with characters that mean something in an address goes in percent-encoded.
    const std::string odd_key = "AIza+k&ey=1#x/y z%";
    auto r = run_ipc(h, {verify(base, "google/gemini-2.0-flash"), json{{"wait", true}},
                         verify(base, "gemini-2.0-flash"), json{{"wait", true}}, verify(base, "gemini-2.0-flash"),
                         json{{"wait", true}}, verify(base, "gemini-2.0-flash", odd_key)});
    EXPECT_EQ(r.answer("verify_api_key", 0)["ok"], "HTTP 200");
    // The peer sent status 400, but a body with API_KEY_INVALID is reported as 401, so a bad key
    // reads the same as with other providers. The plain 400 below keeps its number.
    EXPECT_EQ(r.answer("verify_api_key", 1)["err"],
              "HTTP 401: {\"error\":{\"status\":\"INVALID_ARGUMENT\",\"reason\":\"API_KEY_INVALID\"}}");
    EXPECT_EQ(r.answer("verify_api_key", 2)["err"], "HTTP 400: bad request");
    auto seen = peer.requests(path);
    ASSERT_EQ(seen.size(), 4u);
    // Reserved characters are encoded one by one: + becomes %2B, & becomes %26, # becomes %23 and
    // a space becomes %20. Left raw, the & would end the key early and the # would cut off the
    // rest of the address.
    EXPECT_EQ(seen[3].target, path + "?key=AIza%2Bk%26ey%3D1%23x%2Fy%20z%25");
    EXPECT_EQ(r.stderr_text.find("AIza%2Bk"), std::string::npos);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, path + "?key=" + kKey);
    EXPECT_EQ(seen[0].body, R"({"contents":[{"parts":[{"text":"Hi"}]}],"generationConfig":{"maxOutputTokens":5}})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // The native form carries the key in the query, so no bearer header goes with it.
    EXPECT_FALSE(seen[0].has_header("Authorization"));
    EXPECT_NE(r.stderr_text.find("Gemini 原生验证 → POST " + peer.url(path)), std::string::npos);
    EXPECT_EQ(r.stderr_text.find(kKey), std::string::npos);
}

TEST(VerifyApiKeyIpc, FailureTextsExcerptsAndTheKeyNeverShown) {
    TempHome h;
    HttpPeer peer;
    std::string zh;
    while (zh.size() < 600) zh += "密钥";  // 3-byte characters: byte 500 falls inside one
    peer.route("/long/models", PeerReply{.status = 500, .body = std::string(2000, 'e')});
    peer.route("/zh/models", PeerReply{.status = 403, .body = zh});
    peer.route("/echo/models", PeerReply{.status = 401, .body = "Incorrect API key provided: " + kKey});
    const auto closed = closed_url("");
    // The same closed port is tried in both forms, since each builds its own request address.
    const std::string gemini_closed = closed + "/generativelanguage.googleapis.com/v1beta";
    auto r = run_ipc(
        h, {verify(peer.url("/long"), ""), json{{"wait", true}}, verify(peer.url("/zh"), ""), json{{"wait", true}},
            verify(peer.url("/echo"), ""), json{{"wait", true}}, verify(closed, "m"), json{{"wait", true}},
            verify(gemini_closed, "m"), json{{"wait", true}}, verify(peer.url("/long"), "", "short")});
    EXPECT_EQ(r.answer("verify_api_key", 0)["err"], "HTTP 500: " + std::string(500, 'e'));
    auto zh_err = r.answer("verify_api_key", 1)["err"].get<std::string>();
    // The excerpt ends at 500 bytes or at the last whole character before that. 166 characters of
    // 3 bytes fill 498, and the next would need byte 501.
    EXPECT_EQ(zh_err, "HTTP 403: " + zh.substr(0, 498));
    auto echoed = r.answer("verify_api_key", 2)["err"].get<std::string>();
    // The provider repeats the full key in its reply, so the mask has to cover quoted bodies as
    // well as the runner's own texts.
    EXPECT_EQ(echoed, "HTTP 401: Incorrect API key provided: ****WXYZ");
    for (int i : {3, 4}) {
        auto e = r.answer("verify_api_key", i)["err"].get<std::string>();
        EXPECT_EQ(e.rfind("NETWORK: ", 0), 0u) << e;
        // This matters most for the Gemini call, whose address holds the key: a network error that
        // quoted the address would reveal it.
        EXPECT_EQ(e.find(kKey), std::string::npos) << e;
    }
    EXPECT_NE(r.stderr_text.find("key=****"), std::string::npos);
    EXPECT_EQ(r.stderr_text.find(kKey), std::string::npos);
    for (const auto& l : r.lines) EXPECT_EQ(l.dump().find(kKey), std::string::npos) << l.dump();
}

}  // namespace
