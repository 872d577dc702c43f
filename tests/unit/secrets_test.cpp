// The registry of known secrets and its one masking step.
#include "core/secrets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/json_strict.h"
#include "core/text.h"
#include "test_home.h"

namespace secrets = vk::secrets;

namespace {

TEST(SecretNames, CredentialNamesAndLookAlikes) {
    // Containing token or key is not enough: token_key is a credential name, while token_name,
    // providerKey and --keyboard-layout are not. Spelling style and leading dashes make no
    // difference, as apiKey, OPENAI_API_KEY and --custom-api-key show. An empty name and bare
    // dashes are valid questions with the answer no.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"apiKey", true},
        {"botToken", true},
        {"appSecret", true},
        {"channelAccessToken", true},
        {"OPENAI_API_KEY", true},
        {"APIKey", true},
        {"token_key", true},
        {"newapi_token", true},
        {"--bot-token", true},
        {"--custom-api-key", true},
        {"--APP_SECRET", true},
        {"password", true},
        {"key", true},
        {"management_token", true},
        {"clientSecret", true},
        {"Authorization", true},
        {"encodingAESKey", true},
        {"aesKey", true},
        {"proxy-authorization", true},
        {"encryptionKey", true},
        {"maxTokens", false},
        {"token_name", false},
        {"tokenServiceUrl", false},
        {"providerKey", false},
        {"mainKey", false},
        {"--token-file", false},
        {"--keyboard-layout", false},
        {"appId", false},
        {"fragment_tokens", false},
        {"", false},
        {"--", false},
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
    // The name decides, not the value: "mode": "token" and mainKey are left out. Under credentials
    // the strings are taken at whatever level they sit here, so user and the list entry count
    // although their own names say nothing. The result follows the order of the document.
    EXPECT_EQ(got, (std::vector<std::string>{"sk-cfg-1", "gw-tok-2", "ls-3", "bt-4", "ak-5", "u-6", "l-7"}));
    // Damaged text gives no result at all, which a caller can tell from a document that holds no
    // secrets.
    EXPECT_FALSE(secrets::from_json_text("{damaged"));
}

TEST(SecretMasking, KnownSecretsAreMaskedInTextsAndJsonForms) {
    secrets::remember("rem-PLANTED-1");
    secrets::remember("abc");  // too short to be told from ordinary words: never masked
    // Optional so that the scope can be ended in the middle of the test.
    std::optional<secrets::Scope> scope;
    // The second secret contains a quote, so its plain form and its form inside a JSON text
    // differ, and both must be found.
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
    // Unlike mask, which hands back the text either way, masked gives nothing when there was
    // nothing to replace; masked_json does the same below.
    EXPECT_FALSE(secrets::masked("nothing known here"));

    json payload = {{"line", "echo rem-PLANTED-1"}, {"n", 1}, {"list", {"scope-PLANTED-2", "x"}}};
    auto m = secrets::masked_json(payload);
    ASSERT_TRUE(m);
    // Strings are masked inside nested lists as well, while the number and the names keep their
    // places.
    EXPECT_EQ(*m, (json{{"line", "echo ***"}, {"n", 1}, {"list", {"***", "x"}}}));
    EXPECT_FALSE(secrets::masked_json(json{{"line", "plain"}}));

    // A scope's secrets are known while it lives.
    scope.reset();
    EXPECT_EQ(secrets::mask("scope-PLANTED-2"), "scope-PLANTED-2");
    // A secret given to remember does not belong to the scope and stays known after it ends.
    EXPECT_EQ(secrets::mask("rem-PLANTED-1"), "***");
}

TEST(SecretNames, FlagValuesTakeShortFlagsAndKeysInsideAddresses) {
    // A value counts when its flag names a credential, as with -t, or when it is an address that
    // carries one. From an address just the credential is returned, so wh-77 without page=2, and
    // the joined form with = works the same. The last -v has no value after it, which must not be
    // read past the end.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"-t", "tg-1234"}, {"tg-1234"}},
        {{"--token", "a:b-secret"}, {"a:b-secret"}},
        {{"--webhook-url", "https://h/send?access_token=wh-77&page=2"}, {"wh-77"}},
        {{"--webhook-url=https://u:pw-88@h/x"}, {"pw-88"}},
        {{"--name", "plain", "-v"}, {}},
        {{"--url", "https://h/p?page=2"}, {}},
    };
    for (const auto& [flags, want] : cases) EXPECT_EQ(secrets::flag_values(flags), want) << flags.front();
}

TEST(SecretMasking, EveryFormOfASecretIsMasked) {
    std::optional<secrets::Scope> scope;
    // One secret brings several forms with it: the whole text, the part after the colon, the part
    // after Bearer, and their percent-encoded and JSON-escaped spellings.
    scope.emplace(std::vector<std::string>{"102030:SECRET/half+77", "Bearer hdr-PLANTED-9"});
    struct Case {
        std::string in, want;
    };
    // Where forms overlap, the longest has to win: the whole secret becomes a single ***, not
    // 102030:*** with its front part left over. Percent codes match in upper and lower case, since
    // both %3A and %3a are valid.
    const std::vector<Case> cases = {
        {"whole 102030:SECRET/half+77", "whole ***"},
        {"half SECRET/half+77 only", "half *** only"},
        {"/bot102030%3ASECRET%2Fhalf%2B77/getMe", "/bot***/getMe"},
        {"/bot102030%3aSECRET%2fhalf%2b77/getMe", "/bot***/getMe"},
        {"half encoded SECRET%2Fhalf%2B77", "half encoded ***"},
        // A peer's JSON body quoted as it came, its encoder writing a slash as "\/".
        {R"({"error":"bad 102030:SECRET\/half+77"})", R"({"error":"bad ***"})"},
        {R"({"error":"bad SECRET\/half+77"})", R"({"error":"bad ***"})"},
        {"header hdr-PLANTED-9", "header ***"},
        // The id before the colon is no secret.
        {"app 102030 ok", "app 102030 ok"},
        // Credentials of an address, known or not; the other query values stay readable.
        {"GET https://h/x?access_token=zz-unknown&page=2", "GET https://h/x?access_token=***&page=2"},
        {"GET https://user:pw@h/x", "GET https://***@h/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(secrets::mask(c.in), c.want) << c.in;
}

TEST(SecretMasking, ASuccessAnswerKeepsWhatItExistsToReturnAndMasksEchoes) {
    secrets::remember("tok-PLANTED-answer-1");
    // A string that is a secret from end to end is taken as the returned value and stays; the same
    // secret inside a longer text is an echo and is masked. The address parameter is masked
    // although abc was not registered.
    const json answer = {{"token", "tok-PLANTED-answer-1"},
                         {"success", false},
                         {"error", "refused tok-PLANTED-answer-1 at https://h/?key=abc"},
                         {"list", {"tok-PLANTED-answer-1", "echo tok-PLANTED-answer-1"}}};
    auto m = secrets::masked_answer(answer);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (json{{"token", "tok-PLANTED-answer-1"},
                        {"success", false},
                        {"error", "refused *** at https://h/?key=***"},
                        {"list", {"tok-PLANTED-answer-1", "echo ***"}}}));
    // The bare secret is such a returned value, so there is nothing to change, whereas masked_json
    // on the next line masks the same value.
    EXPECT_FALSE(secrets::masked_answer(json("tok-PLANTED-answer-1")));
    EXPECT_EQ(*secrets::masked_json(json("tok-PLANTED-answer-1")), json("***"));
}

TEST(SecretMasking, ATextCutToItsEndsKeepsNoPartOfAKeyAtEitherCut) {
    const std::string key = "ends-PLANTED-HEAD-TAIL-1";
    secrets::remember(key, secrets::Keep::always);
    // The key sits across the start's cut and across the end's cut, in texts short and long.
    for (std::size_t size : {std::size_t{9000}, std::size_t{200'000}, std::size_t{3'000'000}}) {
        SCOPED_TRACE(size);
        // With a limit of 8192 each end keeps 4096 characters. The key has 24 and starts at 4086,
        // so 10 of them lie before the first cut and 14 after it.
        std::string text = std::string(4096 - 10, 'a') + key;
        // Fills up to 4106 characters before the end, where the second key starts; again 10
        // characters lie before the cut and 14 after it. For size 9000 the filler is 9000 - 4110 -
        // 4106 = 784.
        text += std::string(size - text.size() - (4096 + 10), 'm');
        text += key + std::string(4096 + 10 - key.size(), 'b');
        // If the text were cut first and masked afterwards, the halves of the key would no longer
        // match the known secret and would stay readable.
        const std::string kept = secrets::masked_ends(text, 8192);
        // The mark is not counted in the limit, so the result may be longer by its length.
        EXPECT_LE(kept.size(), 8192 + vk::text::kCutMark.size());
        EXPECT_NE(kept.find(vk::text::kCutMark), std::string::npos);
        for (const char* part : {"ends-PLANTED", "PLANTED-HEAD", "HEAD-TAIL-1"})
            EXPECT_EQ(kept.find(part), std::string::npos) << part;
        EXPECT_NE(kept.find("a***"), std::string::npos);
        EXPECT_NE(kept.find("***b"), std::string::npos);
    }
    // A text within the limit is masked but not cut, so no mark appears.
    EXPECT_EQ(secrets::masked_ends("short " + key, 8192), "short ***");
}

TEST(SecretMasking, AChannelCredentialOutlivesAFloodOfPassingSecrets) {
    secrets::remember("chan-PLANTED-kept-1", secrets::Keep::always);
    secrets::remember("pass-PLANTED-first", secrets::Keep::recent);
    // These calls name no keep and push out the oldest passing secret. The channel's secret,
    // registered even earlier, does not count against that bound, and the newest of the flood is
    // still known.
    for (int i = 0; i < 500; ++i) secrets::remember("flood-" + std::to_string(i));
    EXPECT_EQ(secrets::mask("chan-PLANTED-kept-1"), "***");
    EXPECT_EQ(secrets::mask("pass-PLANTED-first"), "pass-PLANTED-first");  // the bound still holds for these
    EXPECT_EQ(secrets::mask("flood-499"), "***");
}

TEST(SecretNames, NestingFarPastTheBoundNeitherCrashesNorIsRead) {
    for (std::size_t depth : {1000u, 10000u, 100000u}) {
        SCOPED_TRACE(depth);
        // A document built in memory (the page's records are parsed with the bound, this is worse).
        json doc = {{"apiKey", "deep-PLANTED-key"}};
        // Wraps the document from the inside out, so the key ends up at the deepest level. Moving
        // avoids copying the whole tree at each step.
        for (std::size_t i = 0; i < depth; ++i) {
            json outer = json::object();
            outer["n"] = std::move(doc);
            doc = std::move(outer);
        }
        std::vector<std::string> got;
        secrets::collect(doc, got);
        // The name apiKey would match, so an empty list shows that the walk stopped at its bound
        // before reaching it.
        EXPECT_TRUE(got.empty());
        EXPECT_FALSE(secrets::masked_json(doc));
        // The same as text from a file: refused before any parser walks it.
        const std::string text = std::string(depth, '[') + std::string(depth, ']');
        // The brackets are balanced, so the depth alone is the reason for the refusal here and in
        // the three checks below.
        EXPECT_FALSE(secrets::from_json_text(text));
        EXPECT_TRUE(vk::too_deep(text));
        EXPECT_FALSE(vk::parse_strict<json>(text));
        EXPECT_TRUE(vk::parse_lenient<json>(text).is_discarded());
    }
    // At the bound the text is read; strings that look like brackets do not count.
    const std::string at = std::string(vk::kMaxJsonDepth, '[') + "\"[[[{{{\"" + std::string(vk::kMaxJsonDepth, ']');
    EXPECT_FALSE(vk::too_deep(at));
    EXPECT_TRUE(vk::parse_strict<json>(at));
}

TEST(SecretMasking, AWatchedFileIsReadAgainWhenItChanges) {
    testing_support::TempHome h;
    const auto file = h.root() / "watched.json";
    // The path is captured by value because the registry may call this function after the test's
    // own variables are gone. The file does not exist yet, which is allowed and masks nothing.
    secrets::watch_file([file] { return std::optional<std::filesystem::path>(file); }, secrets::from_json_text);
    // The temporary stream closes at the end of the statement, so the new text is in the file
    // before the next mask call looks at it.
    auto write = [&](const std::string& text) { std::ofstream(file, std::ios::trunc) << text; };
    EXPECT_EQ(secrets::mask("k-FIRST-1"), "k-FIRST-1");
    write(R"({"apiKey":"k-FIRST-1"})");
    EXPECT_EQ(secrets::mask("k-FIRST-1"), "***");
    // Another key of another length: the change is seen without anyone telling the registry.
    write(R"({"apiKey":"k-SECOND-22"})");
    // Reading again replaces what the file gave before: the first key is no longer in it and
    // becomes readable.
    EXPECT_EQ(secrets::mask("k-FIRST-1 k-SECOND-22"), "k-FIRST-1 ***");
    // A damaged file keeps what it held before; a removed one holds nothing.
    write(R"({"apiKey":"k-THIRD)");
    // from_json_text gives no result for the cut-off text, so the keys of the last good reading
    // stay in force.
    EXPECT_EQ(secrets::mask("k-SECOND-22"), "***");
    std::filesystem::remove(file);
    EXPECT_EQ(secrets::mask("k-SECOND-22"), "k-SECOND-22");
}

}  // namespace
