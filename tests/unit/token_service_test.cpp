// The token service against the fake bridge and gateway, in this process.
#include "commands/token_service/token_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/provider.h"
#include "core/sha256.h"
#include "env_var.h"
#include "log_capture.h"
#include "platform/system.h"
#include "recording_app.h"
#include "token_service.h"

namespace ts = commands::token_service;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// A value that is easy to recognise, so that tests can find it in request bodies and demand that
// it is absent from the log.
const std::string kUserToken = "ut-secret-sign-in-token";

// Gives each test its own home folder and fake peers, an empty runtime state and a cache clock
// that moves only when the test advances it. No test therefore has to wait for the cache to age or
// sees the sign-in of the test before it.
struct TokenService : ::testing::Test {
    TempHome home;
    FakeTokenBridge bridge;
    FakeAiGateway gateway;
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();

    // The fakes are applied to home first and home to the process last. A peer that is applied
    // later needs another apply_to_process, as UnsignedWhenTheKeyIsEmpty does.
    void SetUp() override {
        bridge.apply(home);
        gateway.apply(home);
        home.apply_to_process();
        // The runtime state outlives the fixture object, so values left by an earlier test would
        // otherwise decide results here.
        ts::with_runtime_state([](ts::RuntimeTokenState& s) { s = {}; });
        ts::set_cache_clock([this] { return clock; });
    }
    // The installed clock reads a member of this fixture through its captured this. Left in place,
    // it would read a destroyed object on the next cache lookup.
    void TearDown() override { ts::set_cache_clock(nullptr); }
    // A single PeerReply answers every later request to the route with the same text, while the
    // vectors used in other tests are used up reply by reply.
    void current(const sorted_json& answer, int status = 200) {
        bridge.peer.route("/api/current-token", PeerReply{.status = status, .body = answer.dump()});
    }
    // Dereferences without a check, so it may be called only once something has written
    // vostrelk.json. Tests that expect no file call read_vostrelk_json themselves.
    sorted_json config() { return *commands::vostrelk_sdk::config::read_vostrelk_json(); }
    sorted_json error_of(const std::string& text) { return sorted_json::parse(text); }
};

// The error records are strings of compact JSON with keys in ascending order, and other tests
// compare them whole. In these cases only the network and bridge errors are retryable, and status
// appears only where the bridge answered with one, as in bridge_refused(401, "m").
TEST(ServiceErrorRecord, ExactCompactJsonForEveryCode) {
    EXPECT_EQ(ts::ServiceError::token_not_found("无"),
              R"({"code":"TOKEN_NOT_FOUND","message":"无","retryable":false})");
    EXPECT_EQ(ts::ServiceError::network_error(""), R"({"code":"NETWORK_ERROR","message":"","retryable":true})");
    // The quote in the message has to come out escaped, or text from a peer could end the JSON
    // string early.
    EXPECT_EQ(ts::ServiceError::bridge_unavailable("x\"y"),
              R"({"code":"BRIDGE_UNAVAILABLE","message":"x\"y","retryable":true})");
    EXPECT_EQ(ts::ServiceError::bridge_refused(401, "m"),
              R"({"code":"BRIDGE_UNAVAILABLE","message":"m","retryable":true,"status":401})");
    EXPECT_EQ(ts::ServiceError::auth_failed("a"), R"({"code":"AUTH_FAILED","message":"a","retryable":false})");
    EXPECT_EQ(ts::ServiceError::internal_error("b"), R"({"code":"INTERNAL_ERROR","message":"b","retryable":false})");
    // A peer's broken bytes still give a valid record.
    EXPECT_TRUE(sorted_json::accept(ts::ServiceError::bridge_unavailable("bad \xff byte")));
}

// The expected value comes from the helper of the fake bridge, so the service and the fake must
// agree on how body and timestamp go into the signature.
TEST(BridgeSignature, HmacOverBodyAndTimestamp) {
    auto s = ts::sign_with("{\"a\":1}", kTestBridgeKey, 1700000000);
    EXPECT_EQ(s.timestamp, "1700000000");
    EXPECT_EQ(s.signature, bridge_signature(kTestBridgeKey, "{\"a\":1}", "1700000000"));
    EXPECT_EQ(s.signature.size(), 64u);
    // A time before 1970 is raised to 0, and the raised value is also the one that is signed: -5
    // gives the timestamp "0" and a signature over "0".
    auto before = ts::sign_with("{}", "k", -5);
    EXPECT_EQ(before.timestamp, "0");
    EXPECT_EQ(before.signature, bridge_signature("k", "{}", "0"));
    // An empty key gives an empty signature, not an HMAC made with an empty key.
    EXPECT_EQ(ts::sign_with("{}", "", 5).signature, "");
}

// A variable that is set but empty is taken as it stands, and only an unset one, made with
// nullptr, falls back to the built-in default. Later tests rely on this when they use an empty
// address to mean that no bridge is configured.
TEST_F(TokenService, BaseAddressesComeFromTheEnvironmentUnchanged) {
    EXPECT_EQ(ts::bridge_base(), bridge.peer.url(""));
    const EnvVar empty_bridge("AI_TOKEN_BRIDGE_BASE", "");
    EXPECT_EQ(ts::bridge_base(), "");
    // The guards stay alive until the test ends and are destroyed in reverse order, so the one
    // declared last decides what the next call sees.
    const EnvVar no_bridge("AI_TOKEN_BRIDGE_BASE", nullptr);
    EXPECT_EQ(ts::bridge_base(), ts::kTokenBridgeDefaultOrigin);
    const EnvVar no_gateway("NEW_API_BASE", nullptr);
    EXPECT_EQ(ts::new_api_base(), commands::vostrelk_sdk::config::kAiGatewayDefaultOrigin);
    const EnvVar empty_key("AI_TOKEN_BRIDGE_SIGN_KEY", "");
    EXPECT_EQ(ts::bridge_sign_key(), "");
    const EnvVar no_key("AI_TOKEN_BRIDGE_SIGN_KEY", nullptr);
    EXPECT_EQ(ts::bridge_sign_key().size(), 34u);
}

// The built-in key is a secret: it is put together at run time, so no executable that
// carries the token service holds it as one text for a strings listing to find.
TEST_F(TokenService, BuiltInSignKeyIsNoTextInTheExecutables) {
    // The variable has to be unset here, since the fixture's bridge supplies a test key that would
    // be returned in place of the built-in one.
    const EnvVar no_key("AI_TOKEN_BRIDGE_SIGN_KEY", nullptr);
    const std::string key = ts::bridge_sign_key();
    ASSERT_EQ(key.size(), 34u);
#ifndef VK_CUSTOM_BRIDGE_SIGN_KEY
    // The default stays the one the bridge's operator knows (known here only by its digest).
    vk::crypto::Sha256 digest;
    // Comparing a digest keeps the key out of this source. Written here as a literal, it would be
    // part of the test executable and make the search below fail.
    digest.update(key);
    EXPECT_EQ(digest.hex_digest(), "55c08f37c4237fc9e2f7d836fedcc427e2e2cc113d5a0e81c2550096a8706002");
#endif
    for (const char* exe : {"/proc/self/exe", VK_IPC_RUNNER}) {
        std::ifstream in(exe, std::ios::binary);
        ASSERT_TRUE(in) << exe;
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // An empty read would let both searches pass without having looked at anything.
        ASSERT_GT(bytes.size(), 0u) << exe;
        EXPECT_EQ(bytes.find(key), std::string::npos) << exe;
        EXPECT_EQ(bytes.find(key.substr(0, 16)), std::string::npos) << exe;  // nor its longer half
    }
}

// A storage text is an object or an array of three values in the order token, member id, user id.
// Unknown object keys are ignored and an absent id is nullopt, but one bad value refuses the whole
// text and not just its field.
TEST(TokenStorageFormat, ReadsObjectsAndTriplesAndRefusesDamage) {
    // Among the refused rows, 9223372036854775808 is one above the largest int64, and a repeated
    // key is refused rather than resolved. The last row nests 100000 arrays under a key that is
    // otherwise ignored, so depth too must end in a refusal and not in an exhausted stack.
    struct Case {
        std::string text;
        bool valid;
        std::optional<std::string> token;
        std::optional<std::int64_t> member;
    } cases[] = {
        {R"({"newapi_token":"sk","member_id":42,"user_id":7})", true, "sk", 42},
        {R"({"newapi_token":"sk","extra":[1]})", true, "sk", std::nullopt},
        {R"(["sk", -3, null])", true, "sk", -3},
        {R"({"newapi_token":"sk","member_id":"42"})", false},
        {R"({"newapi_token":"sk","member_id":1.5})", false},
        {R"({"newapi_token":"sk","member_id":9223372036854775808})", false},
        {R"({"newapi_token":"a","newapi_token":"b"})", false},
        {R"(["sk", 1])", false},
        {"not json", false},
        {"42", false},
        {R"({"newapi_token":"sk","extra":)" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
    };
    for (const auto& c : cases) {
        auto s = ts::parse_token_storage(c.text);
        ASSERT_EQ(s.has_value(), c.valid) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->newapi_token, c.token) << c.text;
        EXPECT_EQ(s->member_id, c.member) << c.text;
    }
    // Absent ids are written as null rather than left out, and the keys keep this order, which
    // differs from the ascending order of request bodies.
    EXPECT_EQ(ts::serialize_token_storage({"k", std::nullopt, 5}),
              "{\n  \"newapi_token\": \"k\",\n  \"member_id\": null,\n  \"user_id\": 5\n}");
}

TEST_F(TokenService, SaveClearAndHasTokenKeepTheFileOwnerOnly) {
    EXPECT_FALSE(ts::token_has_stored_token());
    ASSERT_TRUE(ts::token_save_token("sk-1", 9));
    auto path = platform::app_data_dir() / "token_service.json";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask leaves the nine permission bits. The file holds a key, so its owner may read and
    // write it and nobody else has access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(ts::token_has_stored_token());
    EXPECT_EQ(ts::get_runtime_user_id(), "9");
    ASSERT_TRUE(ts::token_save_token("", std::nullopt));  // keeps user id 9
    // An empty key is stored as given but counts as having no token.
    EXPECT_FALSE(ts::token_has_stored_token());
    EXPECT_EQ(ts::read_token_storage().user_id, 9);

    // Clearing also removes the provider entry, so one is written first to give it something to
    // remove.
    ASSERT_TRUE(commands::vostrelk_sdk::config::write_provider_config_direct("builtin-platform", "sk", "", "m", true));
    LogCapture log;
    ASSERT_TRUE(ts::token_clear_token());
    // The second call finds neither a key nor a provider entry. It must still succeed, and the log
    // check below makes sure that the missing entry is not reported as a failed removal.
    ASSERT_TRUE(ts::token_clear_token());
    EXPECT_EQ(home.read(path), "{\n  \"newapi_token\": null,\n  \"member_id\": null,\n  \"user_id\": null\n}");
    EXPECT_FALSE(ts::get_runtime_user_id());
    EXPECT_FALSE(config()["models"]["providers"].contains("builtin-platform"));
    EXPECT_FALSE(log.has("清除 builtin-platform 配置失败"));

    // The file holds null at this point, so the answer comes from the runtime state, with its sign
    // kept.
    ts::with_runtime_state([](ts::RuntimeTokenState& s) { s.user_id = -12; });
    EXPECT_EQ(ts::get_runtime_user_id(), "-12");
    // The text is refused because member_id is a string, so the usable-looking key beside it does
    // not count either.
    home.write(path, R"({"newapi_token":"sk","member_id":"42"})");
    EXPECT_FALSE(ts::token_has_stored_token());
}

// The number of requests shows when the cache answered. Member 5 is asked for at 0 s, served from
// the cache at 1 s, and asked for again at 3 s; with the one request for member 6 that makes
// three.
TEST_F(TokenService, CurrentTokenIsSignedAndCachedForThreeSeconds) {
    current({{"token_key", "sk-pack"}});
    auto a = ts::fetch_current_token_cached(5);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ((*a)["token_key"], "sk-pack");
    clock += 1s;
    ASSERT_TRUE(ts::fetch_current_token_cached(5));
    EXPECT_EQ(bridge.peer.requests("/api/current-token").size(), 1u);
    ASSERT_TRUE(ts::fetch_current_token_cached(6));  // another member is never served the first's entry
    clock += 2s;                                     // exactly 3 s old: stale
    ASSERT_TRUE(ts::fetch_current_token_cached(5));
    EXPECT_EQ(bridge.peer.requests("/api/current-token").size(), 3u);
    EXPECT_EQ(bridge.bodies("/api/current-token")[0], json::parse(R"({"member_id":5})"));

    // The identity travels only when both values are known, in ascending key order.
    ts::with_runtime_state([](ts::RuntimeTokenState& s) { s.user_token = kUserToken; });
    // The direct fetch does not go through the cache, so each call from here on leaves a request
    // to inspect.
    ASSERT_TRUE(ts::fetch_current_token_from_bridge(5));
    ts::with_runtime_state([](ts::RuntimeTokenState& s) { s.pcid = "PC"; });
    ASSERT_TRUE(ts::fetch_current_token_from_bridge(5));
    auto sent = bridge.peer.requests("/api/current-token");
    // Requests 0 to 2 belong to the cached part above. Number 3 was sent with a user token but no
    // pcid, and so carries neither of them.
    EXPECT_EQ(sent[3].body, R"({"member_id":5})");
    EXPECT_EQ(sent[4].body, R"({"member_id":5,"pcid":"PC","user_token":"ut-secret-sign-in-token"})");
    EXPECT_EQ(sent[4].header("Content-Type"), "application/json");
}

TEST_F(TokenService, CurrentTokenFailuresAreServiceErrorsAndLeaveNoCacheEntry) {
    // The replies are used in order: a refusal, an unreadable body and a good answer. Each later
    // call reaches its own reply only if the failure before it was not cached.
    bridge.peer.route("/api/current-token",
                      std::vector<PeerReply>{
                          {.status = 503, .body = "down"}, {.body = "not json"}, {.body = R"({"token_key":"k"})"}});
    auto e1 = ts::fetch_current_token_cached(1);
    EXPECT_EQ(error_of(e1.error())["message"], "获取 current-token 失败 (503): down");
    EXPECT_EQ(error_of(e1.error())["code"], "BRIDGE_UNAVAILABLE");
    EXPECT_EQ(error_of(e1.error())["status"], 503);
    auto e2 = ts::fetch_current_token_cached(1);
    EXPECT_TRUE(error_of(e2.error())["message"].get<std::string>().starts_with("解析 current-token 响应失败: "));
    // The status field is kept for refusals. Here the bridge accepted the request and only the
    // body was unreadable, so the record has none.
    EXPECT_FALSE(error_of(e2.error()).contains("status"));
    ASSERT_TRUE(ts::fetch_current_token_cached(1));

    const EnvVar wrong_key("AI_TOKEN_BRIDGE_SIGN_KEY", "wrong-key");  // the bridge refuses a wrong signature
    auto refused = error_of(ts::fetch_current_token_from_bridge(1).error());
    // This refusal comes from the fake's own signature check and not from the list of replies
    // above.
    EXPECT_EQ(refused["message"], "获取 current-token 失败 (401): {\"message\":\"签名无效\"}");
    EXPECT_EQ(refused["status"], 401);
    const EnvVar no_bridge("AI_TOKEN_BRIDGE_BASE", "");
    EXPECT_EQ(ts::fetch_current_token_from_bridge(1).error(),
              R"({"code":"BRIDGE_UNAVAILABLE","message":"Bridge 服务未配置","retryable":true})");
    // With an empty address there is nobody to ask, so the health check gives false as a normal
    // value and sends nothing.
    auto before = bridge.peer.requests().size();
    EXPECT_EQ(ts::token_check_bridge_health().value(), false);
    EXPECT_EQ(bridge.peer.requests().size(), before);
    // A connection that fails has its own message prefix, which tells it apart from an answer with
    // a bad status.
    const EnvVar closed_bridge("AI_TOKEN_BRIDGE_BASE", "http://127.0.0.1:" + std::to_string(closed_port()));
    EXPECT_TRUE(error_of(ts::fetch_current_token_from_bridge(1).error())["message"].get<std::string>().starts_with(
        "请求 current-token 失败: "));
}

TEST_F(TokenService, UnsignedWhenTheKeyIsEmpty) {
    // The second bridge has an empty key. Applying it and then home again turns the process from
    // the fixture's bridge to this one.
    FakeTokenBridge open_bridge("");
    open_bridge.apply(home);
    home.apply_to_process();
    open_bridge.peer.route("/api/current-token", PeerReply{.body = "{}"});
    ASSERT_TRUE(ts::fetch_current_token_from_bridge(1));
    auto r = open_bridge.peer.requests("/api/current-token").at(0);
    EXPECT_FALSE(r.has_header("X-Bridge-Signature"));
    EXPECT_FALSE(r.has_header("X-Bridge-Timestamp"));
}

// A failing bridge is a normal answer here: every call returns a value, and false covers both a
// bad status and a silent peer.
TEST_F(TokenService, HealthCheckAnswersTrueOnlyFor2xx) {
    EXPECT_TRUE(ts::token_check_bridge_health().value());
    bridge.peer.route("/health", PeerReply{.status = 503});
    EXPECT_FALSE(ts::token_check_bridge_health().value());
    // Only the delay is wrong with this reply. The check has to give up before the 10 s are over
    // and say false, or the caller would hang on a silent bridge.
    bridge.peer.route("/health", PeerReply{.head_delay = 10s});
    EXPECT_FALSE(ts::token_check_bridge_health().value());
}

// A merge can change the current token, so the cached answer has to go, while a refused merge
// leaves it valid. The request count shows both: still one after the 409, and two after the merge
// that succeeds.
TEST_F(TokenService, MergeForgetsTheCachedTokenOnlyOnSuccess) {
    current({{"token_key", "k"}});
    ASSERT_TRUE(ts::fetch_current_token_cached(3));
    bridge.peer.route("/api/merge-token",
                      std::vector<PeerReply>{{.status = 409, .body = "conflict"}, {.body = R"({"ok":true})"}});
    // Merge errors are plain text and not the JSON records that fetching the current token gives,
    // so they must not be parsed.
    EXPECT_EQ(ts::token_merge_fragment(10, 11, 3).error(), "合并 token 失败 (409): conflict");
    ASSERT_TRUE(ts::fetch_current_token_cached(3));
    EXPECT_EQ(bridge.peer.requests("/api/current-token").size(), 1u);
    ASSERT_TRUE(ts::token_merge_fragment(10, 11, 3));
    EXPECT_EQ(bridge.peer.requests("/api/merge-token")[1].body,
              R"({"member_id":3,"source_token_id":10,"target_token_id":11})");
    ASSERT_TRUE(ts::fetch_current_token_cached(3));
    EXPECT_EQ(bridge.peer.requests("/api/current-token").size(), 2u);
    const EnvVar no_bridge("AI_TOKEN_BRIDGE_BASE", "");
    EXPECT_EQ(ts::token_merge_fragment(1, 2, 3).error(), "Bridge 服务未配置");
}

// The answer may be any JSON value, a list or a bare number, but an empty body is not JSON and
// becomes a parse error. The calls use up the four replies in order, so calls and list must be
// changed together.
TEST_F(TokenService, PurchaseHistoryPassesAnyJsonOn) {
    bridge.peer.route(
        "/api/purchase-history",
        std::vector<PeerReply>{{.body = "[1,2]"}, {.body = "7"}, {.body = ""}, {.status = 500, .body = "x"}});
    EXPECT_EQ(*ts::token_get_purchase_history(std::nullopt, std::nullopt), json::parse("[1,2]"));
    // Unknown ids are sent as null, whereas a current-token request leaves an unknown identity
    // out.
    EXPECT_EQ(bridge.peer.requests("/api/purchase-history")[0].body, R"({"device_id":null,"member_id":null})");
    EXPECT_EQ(*ts::token_get_purchase_history(4, "dev"), json(7));
    EXPECT_EQ(bridge.peer.requests("/api/purchase-history")[1].body, R"({"device_id":"dev","member_id":4})");
    EXPECT_TRUE(ts::token_get_purchase_history(4, "dev").error().starts_with("解析购买记录响应失败: "));
    EXPECT_EQ(ts::token_get_purchase_history(4, "dev").error(), "获取购买记录失败 (500): x");
}

TEST_F(TokenService, FetchUserTokenStoresWhatTheBridgeGives) {
    // The first call gives no member id, so the stored 77 has to survive it, while the key and
    // user id 8 are replaced by what the bridge sends.
    ts::write_token_storage({"old", 77, 8});
    bridge.peer.route("/api/user-token",
                      std::vector<PeerReply>{{.body = R"({"token":"sk-user","user_id":12,"management_token":"m"})"},
                                             {.body = R"({"token":"sk-2","user_id":1.5})"},
                                             {.body = R"({"error":"login_required"})"},
                                             {.status = 401, .body = R"({"message":"no"})"}});
    auto a = ts::token_fetch_user_token(kUserToken, "PC", std::nullopt, std::nullopt);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(bridge.peer.requests("/api/user-token")[0].body,
              R"({"device_id":null,"member_id":null,"pcid":"PC","user_token":"ut-secret-sign-in-token"})");
    auto s = ts::read_token_storage();
    EXPECT_EQ(s.newapi_token, "sk-user");
    EXPECT_EQ(s.member_id, 77);
    EXPECT_EQ(s.user_id, 12);
    EXPECT_EQ(ts::get_runtime_user_id(), "12");

    // This time the caller gives member 5, which replaces the stored 77.
    ASSERT_TRUE(ts::token_fetch_user_token(kUserToken, "PC", 5, 6));
    EXPECT_EQ(bridge.peer.requests("/api/user-token")[1].body,
              R"({"device_id":6,"member_id":5,"pcid":"PC","user_token":"ut-secret-sign-in-token"})");
    s = ts::read_token_storage();
    EXPECT_EQ(s.newapi_token, "sk-2");
    EXPECT_EQ(s.user_id, 12);  // a fraction counts as absent
    EXPECT_EQ(s.member_id, 5);

    // A login_required answer is returned as a success for the caller to read. It brings no token,
    // so nothing is stored and the member stays 5 although this call was made for member 1.
    EXPECT_EQ(*ts::token_fetch_user_token(kUserToken, "PC", 1, 1), json::parse(R"({"error":"login_required"})"));
    EXPECT_EQ(ts::read_token_storage().member_id, 5);
    EXPECT_EQ(ts::token_fetch_user_token(kUserToken, "PC", 1, 1).error(),
              "获取 Token 失败 (401): {\"message\":\"no\"}");
    // With an empty address this call reports a failed request, not the "not configured" message
    // that merging gives.
    const EnvVar no_bridge("AI_TOKEN_BRIDGE_BASE", "");
    EXPECT_TRUE(ts::token_fetch_user_token(kUserToken, "PC", 1, 1).error().starts_with("请求失败: "));
}

// With a member id the bridge is asked twice, first for the user's key and then for the member's
// current token. The second one, sk-pack, wins over sk-api: it is the key used to list the models,
// written to the provider and stored.
TEST_F(TokenService, AutoConfigurePrefersThePackKeyAndWritesTheProvider) {
    LogCapture log;
    bridge.peer.route("/api/user-token", PeerReply{.body = R"({"token":"sk-api","user_id":3,"management_token":"m"})"});
    current({{"token_key", "sk-pack"}, {"token_name", "pack"}});
    // gpt-4o is placed second on purpose. The expected default is the first listed model, so a
    // preference for gpt-4o would show.
    gateway.models({"a", "gpt-4o", "b"});
    auto r = ts::platform_auto_configure(kUserToken, "PC", 50, 60);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), R"({"default_model":"a","model_count":3,"models":["a","gpt-4o","b"],"success":true})");
    EXPECT_EQ(gateway.peer.requests("/v1/models").at(0).header("Authorization"), "Bearer sk-pack");
    // The sign-in given to the configure call has to be known before the current token is asked
    // for, or the identity would be absent from this body.
    EXPECT_EQ(bridge.bodies("/api/current-token").at(0),
              json::parse(R"({"member_id":50,"pcid":"PC","user_token":"ut-secret-sign-in-token"})"));
    auto doc = config();
    auto p = doc["models"]["providers"]["builtin-platform"];
    EXPECT_EQ(p["apiKey"], "sk-pack");
    EXPECT_EQ(p["baseUrl"], gateway.peer.url("") + "/v1");
    ASSERT_EQ(p["models"].size(), 3u);
    EXPECT_EQ(p["models"][2]["id"], "b");
    EXPECT_EQ(p["models"][2]["contextWindow"], 128000);
    EXPECT_EQ(doc["agents"]["defaults"]["model"]["primary"], "builtin-platform/a");
    auto s = ts::read_token_storage();
    EXPECT_EQ(s.newapi_token, "sk-pack");
    EXPECT_EQ(s.member_id, 50);
    // Neither the sign-in token nor the key may reach the log. The closing message must be there,
    // which also proves that the capture was working.
    EXPECT_FALSE(log.has(kUserToken));
    EXPECT_FALSE(log.has("sk-pack"));
    EXPECT_TRUE(log.has("[platform_auto_configure] 配置完成: 3 个模型, 默认模型=a"));
}

// A primary model of builtin-platform is kept while the gateway still lists it; otherwise the
// first listed model takes its place. gpt-4o is the exception: with "a" and "gpt-4o" listed it
// gives way to "a", and it stays only when it comes first itself.
TEST_F(TokenService, AutoConfigureDefaultModelRules) {
    bridge.peer.route("/api/user-token", PeerReply{.body = R"({"token":"sk-api"})"});
    // expect is the model reported to the caller and kept_primary the one in the config. They part
    // for "other/x": the choice of another provider stays in the config, while "a" is reported as
    // the default.
    struct Case {
        std::string primary;
        std::vector<std::string> listed;
        std::string expect, kept_primary;
    } cases[] = {
        {"builtin-platform/gpt-4o", {"a", "gpt-4o"}, "a", "builtin-platform/a"},
        {"builtin-platform/gpt-4o", {"gpt-4o"}, "gpt-4o", "builtin-platform/gpt-4o"},
        {"builtin-platform/b", {"a", "b"}, "b", "builtin-platform/b"},
        {"builtin-platform/zz", {"a", "b"}, "a", "builtin-platform/a"},
        {"builtin-platform/", {"a"}, "a", "builtin-platform/a"},
        {"other/x", {"a"}, "a", "other/x"},
        {"", {}, "gpt-4o", "builtin-platform/gpt-4o"},
    };
    for (const auto& c : cases) {
        // Each round overwrites the config, so the primary written by the round before cannot
        // decide this one.
        home.write(".vostrelk/vostrelk.json",
                   sorted_json{{"agents", {{"defaults", {{"model", {{"primary", c.primary}}}}}}}}.dump());
        gateway.models(c.listed);
        auto r = ts::platform_auto_configure(kUserToken, "PC", std::nullopt, std::nullopt);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ((*r)["default_model"], c.expect) << c.primary;
        EXPECT_EQ(config()["agents"]["defaults"]["model"]["primary"], c.kept_primary) << c.primary;
        // With no listed model the provider still gets one entry, max(1, 0) = 1, to go with the
        // fallback default gpt-4o.
        EXPECT_EQ(config()["models"]["providers"]["builtin-platform"]["models"].size(),
                  std::max<std::size_t>(1, c.listed.size()));
    }
}

// login_required comes back as a bare word whatever the status, even beside a token. Of the other
// refusals, 401 and 403 become AUTH_FAILED, which is not retryable, and 500 and 502 become
// BRIDGE_UNAVAILABLE, which is. A message in a JSON body is used as it is; without one the text is
// built from the status.
TEST_F(TokenService, AutoConfigureBridgeRefusals) {
    struct Case {
        int status;
        std::string body, expect;
    } cases[] = {
        {500, R"({"error":"login_required"})", "login_required"},
        {200, R"({"error":"login_required","token":"x"})", "login_required"},
        {403, R"({"message":"封禁"})", ts::ServiceError::auth_failed("封禁")},
        {500, R"({"message":"封禁"})", ts::ServiceError::bridge_unavailable("封禁")},
        {401, "<html>", ts::ServiceError::auth_failed("认证失败 (401)")},
        {502, "gw", ts::ServiceError::bridge_unavailable("获取 Token 失败 (502): gw")},
        {200, R"({"user_id":1})", ts::ServiceError::bridge_unavailable("Bridge 响应中未找到 token")},
    };
    for (const auto& c : cases) {
        bridge.peer.route("/api/user-token", PeerReply{.status = c.status, .body = c.body});
        auto r = ts::platform_auto_configure(kUserToken, "PC", 1, 1);
        EXPECT_EQ(r.error(), c.expect) << c.body;
    }
    const EnvVar no_bridge("AI_TOKEN_BRIDGE_BASE", "");
    // An empty address is treated as a failed request here, so the code is NETWORK_ERROR, where
    // fetching the current token says BRIDGE_UNAVAILABLE.
    EXPECT_EQ(error_of(ts::platform_auto_configure(kUserToken, "PC", 1, 1).error())["code"], "NETWORK_ERROR");
    // None of the refusals above may have created a config file.
    EXPECT_FALSE(commands::vostrelk_sdk::config::read_vostrelk_json());
}

TEST_F(TokenService, AutoConfigureVerificationFailures) {
    bridge.peer.route("/api/user-token", PeerReply{.body = R"({"token":"sk-api","user_id":3})"});
    gateway.models({"a"}, 401);
    EXPECT_EQ(ts::platform_auto_configure(kUserToken, "PC", std::nullopt, std::nullopt).error(),
              ts::ServiceError::bridge_unavailable("TOKEN_VERIFY_FAILED"));
    EXPECT_EQ(ts::read_token_storage().newapi_token, "sk-api");  // kept for the balance
    EXPECT_EQ(ts::get_runtime_user_id(), "3");
    // The provider is written only after the gateway has accepted the key, so a refused key leaves
    // no config behind.
    EXPECT_FALSE(commands::vostrelk_sdk::config::read_vostrelk_json());

    current({{"token_key", ""}});  // an empty pack key: nothing to verify
    // Member 9 makes the call ask for the current token. Its empty key does not fall back to
    // sk-api but ends the configuration, and the unchanged request count below shows that the
    // gateway was not asked again.
    EXPECT_EQ(ts::platform_auto_configure(kUserToken, "PC", 9, std::nullopt).error(),
              ts::ServiceError::token_not_found("NO_VALID_TOKEN"));
    EXPECT_EQ(gateway.peer.requests("/v1/models").size(), 1u);

    // A model list that cannot be read does not count against the key. The configuration succeeds
    // with no models and the fallback default.
    gateway.peer.route("/v1/models", PeerReply{.body = "not json"});
    auto r = ts::platform_auto_configure(kUserToken, "PC", std::nullopt, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["model_count"], 0);
    EXPECT_EQ((*r)["default_model"], "gpt-4o");
}

// The runtime state is empty, as after a restart, so both the member to ask about and user id 4
// have to come from the file.
TEST_F(TokenService, BalanceRestoresTheMemberAndFollowsTheRecommendedKey) {
    ts::write_token_storage({"sk-old", 21, 4});
    current({{"token_key", "sk-new"},
             {"remain_quota", 12.5},
             {"current_used_quota", 30},
             {"fragment_tokens", nullptr},
             {"is_fragment_active", true},
             {"total_valid_tokens", 2}});
    auto b = ts::token_get_balance();
    ASSERT_TRUE(b) << b.error();
    // The fraction 12.5 is not taken as a balance, which stays 0, and a missing expiry becomes -1.
    // The null given for fragment_tokens is passed on, while a missing one becomes an empty list,
    // as token_balance_of shows below.
    EXPECT_EQ(b->dump(),
              R"({"balance":0,"currentExpiredTime":-1,"currentUsedQuota":30,"fragmentQuota":0,"fragmentTokens":null,)"
              R"("isFragmentActive":true,"totalValidTokens":2,"usedQuota":30})");
    EXPECT_EQ(ts::get_runtime_user_id(), "4");
    EXPECT_EQ(ts::read_token_storage().newapi_token, "sk-new");
    auto p = config()["models"]["providers"]["builtin-platform"];
    EXPECT_EQ(p["apiKey"], "sk-new");
    // Following a new key writes the provider entry without models and no agents section, so no
    // default model is chosen on this path.
    EXPECT_EQ(p["models"], sorted_json::array());
    EXPECT_FALSE(config().contains("agents"));
    EXPECT_EQ(ts::token_balance_of(json::object())["fragmentTokens"], json::array());

    // With no member in the runtime state or the file there is nothing to ask about, so the call
    // has to fail before it sends a request.
    ts::with_runtime_state([](ts::RuntimeTokenState& s) { s = {}; });
    ts::write_token_storage({"sk", std::nullopt, std::nullopt});
    auto before = bridge.peer.requests().size();
    EXPECT_EQ(ts::token_get_balance().error(), ts::ServiceError::token_not_found("无 member_id，请先完成平台配置"));
    EXPECT_EQ(bridge.peer.requests().size(), before);
}

TEST_F(TokenService, RefreshStoresEvenAnEmptyKeyAndBypassesTheCache) {
    current({{"token_key", ""}, {"remain_quota", 5}});
    ASSERT_TRUE(ts::token_refresh_current_token(8));
    // The clock stands still between the two calls, so a cached answer would have left only one
    // request.
    ASSERT_TRUE(ts::token_refresh_current_token(8));
    EXPECT_EQ(bridge.peer.requests("/api/current-token").size(), 2u);
    // Configuring stops at an empty key, but a refresh takes it as the bridge's answer and
    // replaces both the stored key and the provider's.
    EXPECT_EQ(ts::read_token_storage().newapi_token, "");
    EXPECT_EQ(config()["models"]["providers"]["builtin-platform"]["apiKey"], "");
}

// Tiers take the len bounds in order, and the tier after the last bound gets that bound with ">".
// Labels use whole thousands, so 32768 and 32000 both give 32K and 999 gives 0K. The minimum and
// maximum look at input factors only: the first row gives 1 and 2 although an output factor is 4.
// The malformed factor 1.2.3 counts as 0, which makes the last minimum 0.
TEST(BillingExpression, TiersLabelsAndRatios) {
    struct Case {
        std::string expr;
        std::vector<std::string> labels;
        double min, max;
    } cases[] = {
        {R"(len <= 32768 ? tier("s", p * 1 + c * 2) : tier("l", p * 2 + c * 4))", {"≤32K", ">32K"}, 1, 2},
        {R"(len<=32000 && tier("a",p*0.5+c*1) || len<=128000 && tier("b",p*1+c*9) || tier("c",p*2+c*0))",
         {"≤32K", "≤128K", ">128K"},
         0.5,
         2},
        {R"(tier("x", p * 3 + c * 3))", {"全部"}, 3, 3},
        {R"(len <= 999 ? tier("x", p*1+c*1) : tier("y", p*1.2.3+c*1))", {"≤0K", ">0K"}, 0, 1},
    };
    for (const auto& c : cases) {
        auto r = ts::parse_billing_expr(c.expr);
        ASSERT_TRUE(r) << c.expr;
        ASSERT_EQ(r->tiers.size(), c.labels.size()) << c.expr;
        for (std::size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(r->tiers[i]["label"], c.labels[i]) << c.expr;
        EXPECT_EQ(r->min_ratio, c.min) << c.expr;
        EXPECT_EQ(r->max_ratio, c.max) << c.expr;
    }
    EXPECT_EQ(ts::parse_billing_expr(R"(tier("a", p*1+c*2))")->tiers[0].dump(),
              R"({"input_ratio":1.0,"label":"全部","output_ratio":2.0,"tier_name":"a"})");
    // A condition without any tier clause gives no result rather than an empty list of tiers.
    EXPECT_FALSE(ts::parse_billing_expr("len <= 5 ? p : c"));
}

// The clause reader: where a clause may begin and end, and inputs of any size.
TEST(BillingExpression, ClausesAreReadWhereverTheyStand) {
    // A bound that is no number or is too large is passed over, so in the row with three bounds
    // only 2000 counts and the labels are ≤2K and >2K. The last row shows that bounds and clauses
    // need nothing between them.
    struct Case {
        std::string expr;
        std::string names;  // tier names joined by "|", "-" for no result
        std::string labels;
    } cases[] = {
        {"tier( \"a\" ,\tp *\n1 + c * 2 )", "a", "全部"},
        {R"(tier("",p*1+c*2))", "-", ""},               // a name needs a character
        {R"(tier("a"p*1+c*2))", "-", ""},               // no comma
        {R"(tier("a",p*+c*2))", "-", ""},               // no factor
        {R"(tier ("a",p*1+c*2))", "-", ""},             // no blank before the bracket
        {R"(tier("x tier("y",p*1+c*1))", "y", "全部"},  // a failed clause does not hide a later one
        {R"(tier("tier(",p*1+c*1))", "tier(", "全部"},
        {"tier(\"a\nb\",p*1+c*1)", "a\nb", "全部"},
        {R"(len<=x len <= 99999999999999999999999 len<=2000 tier("a",p*1+c*1) tier("b",p*1+c*1))", "a|b", "≤2K|>2K"},
        {R"(len<= 1000len <=3000tier("a",p*1+c*1)tier("b",p*1+c*1)tier("c",p*1+c*1))", "a|b|c", "≤1K|≤3K|>3K"},
    };
    for (const auto& c : cases) {
        auto r = ts::parse_billing_expr(c.expr);
        if (c.names == "-") {
            EXPECT_FALSE(r) << c.expr;
            continue;
        }
        ASSERT_TRUE(r) << c.expr;
        // Joining the tiers in order lets one comparison check their names, number and sequence.
        std::string names, labels;
        for (const auto& t : r->tiers) {
            names += (names.empty() ? "" : "|") + t["tier_name"].get<std::string>();
            labels += (labels.empty() ? "" : "|") + t["label"].get<std::string>();
        }
        EXPECT_EQ(names, c.names) << c.expr;
        EXPECT_EQ(labels, c.labels) << c.expr;
    }
    // A factor may lack the digits on one side of its point: "1." is read as 1.0 and ".5" as 0.5.
    auto dots = ts::parse_billing_expr(R"(tier("a",p*1.+c*.5))");
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->tiers[0]["input_ratio"], 1.0);
    EXPECT_EQ(dots->tiers[0]["output_ratio"], 0.5);

    // Long inputs are read or refused without harm.
    const std::string name(30000, 'n');
    auto long_name = ts::parse_billing_expr("tier(\"" + name + "\", p * 1 + c * 2)");
    ASSERT_TRUE(long_name);
    EXPECT_EQ(long_name->tiers[0]["tier_name"], name);
    // None of these 100000 openings is ever completed. A reader that scanned to the end from each
    // of them would take quadratic time, and one that recursed could exhaust the stack.
    std::string opened;
    for (int i = 0; i < 100000; ++i) opened += "tier(\"";
    EXPECT_FALSE(ts::parse_billing_expr(opened));
    EXPECT_FALSE(ts::parse_billing_expr("tier(\"" + std::string(1 << 20, 'x')));
    // About a million digits and a million blanks, 1 << 20 of each, stand in a clause that breaks
    // off before its factor.
    EXPECT_FALSE(ts::parse_billing_expr("len <= " + std::string(1 << 20, '9') + " tier(\"a\", p * " +
                                        std::string(1 << 20, ' ')));
}

TEST_F(TokenService, ModelsCarryTheBridgePrices) {
    ts::write_token_storage({"sk", std::nullopt, std::nullopt});
    gateway.models({"m1", "m2", "m3"});
    // Prices are matched to the gateway's models by name. m1 is listed twice and the later ratio
    // 2.5 replaces 9, m3 has no price and stays as the gateway sent it, and the entry without a
    // name is ignored.
    bridge.peer.route(
        "/api/pricing",
        PeerReply{
            .body = sorted_json{
                {"data",
                 sorted_json::array({
                     {{"model_name", "m1"}, {"model_ratio", 9}},
                     {{"model_name", "m1"}, {"model_ratio", 2.5}},
                     {{"model_name", "m2"}, {"billing_mode", "tiered_expr"}, {"billing_expr", R"(tier("a", p*1+c*2))"}},
                     {{"model_ratio", 3}},
                 })}}.dump()});
    auto r = ts::token_get_models();
    ASSERT_TRUE(r) << r.error();
    auto d = (*r)["data"];
    EXPECT_EQ(d[0]["model_ratio"], 2.5);
    EXPECT_FALSE(d[0].contains("billing_mode"));
    // The bridge gives no ratio for m2, so this 1.0 comes from the input factor of its only tier,
    // p*1.
    EXPECT_EQ(d[1]["model_ratio"], 1.0);
    EXPECT_EQ(d[1]["billing_mode"], "tiered_expr");
    EXPECT_EQ(d[1]["tiers"].size(), 1u);
    EXPECT_EQ(d[2], json::parse(R"({"id":"m3","object":"model"})"));
    // The header needs a known user id, and neither the file nor the runtime state has one yet.
    // Once 77 is set, the next request below carries it.
    EXPECT_FALSE(gateway.peer.requests("/v1/models")[0].has_header("New-Api-User"));
    EXPECT_EQ(gateway.peer.requests("/v1/models")[0].header("Authorization"), "Bearer sk");

    // Prices are an extra: when the bridge fails, the call still succeeds and gives the models
    // without them.
    bridge.peer.route("/api/pricing", PeerReply{.status = 500});
    ts::with_runtime_state([](ts::RuntimeTokenState& s) { s.user_id = 77; });
    ASSERT_EQ((*ts::token_get_models())["data"][0], json::parse(R"({"id":"m1","object":"model"})"));
    EXPECT_EQ(gateway.peer.requests("/v1/models")[1].header("New-Api-User"), "77");

    gateway.peer.route("/v1/models", PeerReply{.status = 401, .body = "echo sk"});
    EXPECT_EQ(ts::token_get_models().error(), "获取模型列表失败 (401): echo sk");
    ts::write_token_storage({});
    EXPECT_EQ(error_of(ts::token_get_models().error())["code"], "TOKEN_NOT_FOUND");
}

// The page number is passed on unchecked, even -1. No model leaves model_name out, while an empty
// one is sent as an empty parameter. In "a b&c" the blank becomes %20 and the ampersand %26, which
// would otherwise start a new parameter.
TEST_F(TokenService, UsageAsksOnePageWithAnEncodedModel) {
    ts::write_token_storage({"sk-usage-key", std::nullopt, std::nullopt});
    gateway.peer.route("/api/log/self", std::vector<PeerReply>{{.body = R"({"data":[],"total":0})"},
                                                               {.body = "{}"},
                                                               {.status = 401, .body = R"({"m":"sk-usage-key"})"}});
    ASSERT_TRUE(ts::token_get_usage(3, std::nullopt));
    ASSERT_TRUE(ts::token_get_usage(-1, "a b&c"));
    // The gateway repeats the key in its error body, so the key is replaced by **** before the
    // text reaches the caller.
    EXPECT_EQ(ts::token_get_usage(1, "").error(), "获取用量日志失败 (401): {\"m\":\"****\"}");
    auto seen = gateway.peer.requests("/api/log/self");
    EXPECT_EQ(seen[0].target, "/api/log/self?p=3");
    EXPECT_EQ(seen[1].target, "/api/log/self?p=-1&model_name=a%20b%26c");
    EXPECT_EQ(seen[2].target, "/api/log/self?p=1&model_name=");
}

// Each request has its own event names, ending in the id the caller gives, so answers of several
// chats can be told apart.
TEST_F(TokenService, ChatRelaysChunksInOrderThenDone) {
    RecordingApp app;
    ts::write_token_storage({"sk", std::nullopt, std::nullopt});
    const std::string body = "data: 一\n\ndata: 二\n\ndata: [DONE]\n\n";
    gateway.peer.route("/v1/chat/completions", PeerReply{.body = body, .chunk_bytes = 5, .chunk_interval = 5ms});
    ASSERT_TRUE(ts::token_chat(app, json{{"model", "m"}, {"stream", true}}, "req-1"));
    std::string joined;
    // The pieces are joined before comparing, because how many chunk events arrive depends on how
    // the network delivers the body.
    for (const auto& e : app.events("token-chat-chunk-req-1")) joined += e.payload.get<std::string>();
    EXPECT_EQ(joined, body);  // a character split across chunks survives
    ASSERT_EQ(app.events("token-chat-done-req-1").size(), 1u);
    // The done event has to follow the last chunk, since a listener that stops at it would lose
    // later text.
    EXPECT_EQ(app.events().back().event, "token-chat-done-req-1");
    EXPECT_EQ(app.events().back().payload, "");
    auto sent = gateway.peer.requests("/v1/chat/completions").at(0);
    EXPECT_EQ(sent.body, R"({"model":"m","stream":true})");
    EXPECT_FALSE(sent.has_header("New-Api-User"));
}

// A refusal before any text returns an error and sends only an error event. A stream that breaks
// off, here after 20 of 100 bytes, returns success and sends one error and one done event, so a
// caller has to watch the events and not just the result.
TEST_F(TokenService, ChatFailuresAndBrokenStreams) {
    RecordingApp app;
    ts::write_token_storage({"sk", std::nullopt, std::nullopt});
    gateway.peer.route("/v1/chat/completions",
                       std::vector<PeerReply>{{.status = 401, .body = "B"},
                                              {.body = std::string(100, 'x'), .chunk_bytes = 10, .abort_after = 20},
                                              {.body = "ok"}});
    EXPECT_EQ(ts::token_chat(app, json::object(), "r1").error(), "对话请求失败: B");
    EXPECT_EQ(app.events("token-chat-error-r1").at(0).payload, "B");
    EXPECT_TRUE(app.events("token-chat-done-r1").empty());
    EXPECT_TRUE(app.events("token-chat-chunk-r1").empty());

    ASSERT_TRUE(ts::token_chat(app, json::object(), "r2"));
    EXPECT_EQ(app.events("token-chat-error-r2").size(), 1u);
    EXPECT_EQ(app.events("token-chat-done-r2").size(), 1u);

    // Clearing the list makes the check for no events speak of the next request alone.
    app.clear_events();
    // An id with a blank and a dot produces no events at all, yet the chat itself runs and
    // succeeds.
    ASSERT_TRUE(ts::token_chat(app, json::object(), "bad id."));
    EXPECT_TRUE(app.events().empty());

    ts::write_token_storage({});
    EXPECT_EQ(error_of(ts::token_chat(app, json::object(), "r4").error())["code"], "TOKEN_NOT_FOUND");
}

}  // namespace
