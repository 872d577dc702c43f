// The registry of known secrets and its one masking step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/secrets.h"
#include "test_home.h"

namespace secrets = vk::secrets;
using json = nlohmann::ordered_json;

namespace {

TEST(SecretNames, CredentialNamesAndLookAlikes) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"apiKey", true},          {"botToken", true},          {"appSecret", true},
        {"channelAccessToken", true}, {"OPENAI_API_KEY", true},  {"APIKey", true},
        {"token_key", true},       {"newapi_token", true},      {"--bot-token", true},
        {"--custom-api-key", true}, {"--APP_SECRET", true},     {"password", true},
        {"key", true},             {"management_token", true},  {"clientSecret", true},
        {"maxTokens", false},      {"token_name", false},       {"tokenServiceUrl", false},
        {"providerKey", false},    {"mainKey", false},          {"--token-file", false},
        {"--keyboard-layout", false}, {"appId", false},         {"fragment_tokens", false},
        {"", false},               {"--", false},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(secrets::is_secret_name(name), want) << name;
}

TEST(SecretNames, CollectTakesEveryStringUnderACredentialName) {
    auto doc = json::parse(R"({
        "models": {"providers": {"custom": {"apiKey": "sk-cfg-1", "baseUrl": "http://h", "maxTokens": 9}}},
        "gateway": {"auth": {"mode": "token", "token": "gw-tok-2"}},
        "channels": {"line": {"channelSecret": "ls-3", "accounts": [{"botToken": "bt-4"}]}},
        "env": {"ANTHROPIC_API_KEY": "ak-5"},
        "session": {"mainKey": "main"},
        "credentials": {"user": "u-6", "list": ["l-7"]}
    })");
    std::vector<std::string> got;
    secrets::collect(doc, got);
    EXPECT_EQ(got, (std::vector<std::string>{"sk-cfg-1", "gw-tok-2", "ls-3", "bt-4", "ak-5", "u-6", "l-7"}));
    EXPECT_FALSE(secrets::from_json_text("{damaged"));
}

TEST(SecretMasking, KnownSecretsAreMaskedInTextsAndJsonForms) {
    secrets::remember("rem-PLANTED-1");
    secrets::remember("abc");  // too short to be told from ordinary words: never masked
    std::optional<secrets::Scope> scope;
    scope.emplace(std::vector<std::string>{"scope-PLANTED-2", "q\"uote-PLANTED-3"});
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"bad token rem-PLANTED-1 for qqbot", "bad token *** for qqbot"},
        {"a scope-PLANTED-2 b scope-PLANTED-2", "a *** b ***"},
        // A JSON text carries the secret escaped.
        {R"({"error":"q\"uote-PLANTED-3"})", R"({"error":"***"})"},
        {"q\"uote-PLANTED-3", "***"},
        {"abc nothing known here", "abc nothing known here"},
    };
    for (const auto& c : cases) EXPECT_EQ(secrets::mask(c.in), c.want) << c.in;
    EXPECT_FALSE(secrets::masked("nothing known here"));

    json payload = {{"line", "echo rem-PLANTED-1"}, {"n", 1}, {"list", {"scope-PLANTED-2", "x"}}};
    auto m = secrets::masked_json(payload);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (json{{"line", "echo ***"}, {"n", 1}, {"list", {"***", "x"}}}));
    EXPECT_FALSE(secrets::masked_json(json{{"line", "plain"}}));

    // A scope's secrets are known while it lives.
    scope.reset();
    EXPECT_EQ(secrets::mask("scope-PLANTED-2"), "scope-PLANTED-2");
    EXPECT_EQ(secrets::mask("rem-PLANTED-1"), "***");
}

TEST(SecretMasking, AWatchedFileIsReadAgainWhenItChanges) {
    testing_support::TempHome h;
    const auto file = h.root() / "watched.json";
    secrets::watch_file([file] { return std::optional<std::filesystem::path>(file); }, secrets::from_json_text);
    auto write = [&](const std::string& text) {
        std::ofstream(file, std::ios::trunc) << text;
    };
    EXPECT_EQ(secrets::mask("k-FIRST-1"), "k-FIRST-1");
    write(R"({"apiKey":"k-FIRST-1"})");
    EXPECT_EQ(secrets::mask("k-FIRST-1"), "***");
    // Another key of another length: the change is seen without anyone telling the registry.
    write(R"({"apiKey":"k-SECOND-22"})");
    EXPECT_EQ(secrets::mask("k-FIRST-1 k-SECOND-22"), "k-FIRST-1 ***");
    // A damaged file keeps what it held before; a removed one holds nothing.
    write(R"({"apiKey":"k-THIRD)");
    EXPECT_EQ(secrets::mask("k-SECOND-22"), "***");
    std::filesystem::remove(file);
    EXPECT_EQ(secrets::mask("k-SECOND-22"), "k-SECOND-22");
}

}  // namespace
