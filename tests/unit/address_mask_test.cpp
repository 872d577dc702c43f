// Addresses as logs, events and error texts show them.
#include "core/address_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskAddresses, UserInformationAndQueryValuesAreMasked) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://u:secret@host/", "http://***@host/"},
        {"https://token@registry.example:8443/npm/", "https://***@registry.example:8443/npm/"},
        {"https://cdn.example/a.zip?token=abc&x=1", "https://cdn.example/a.zip?token=***&x=***"},
        {"https://h/p?empty=&flag&k=v#frag", "https://h/p?empty=&***&k=***#frag"},
        {"http://a:b@h:1/p?q=1", "http://***@h:1/p?q=***"},
        {"https://h/path@not-user", "https://h/path@not-user"},
        {"https://registry.npmjs.org/", "https://registry.npmjs.org/"},
        {"plain text, no address", "plain text, no address"},
        {"://h?x=1", "://h?x=1"},
        // Inside running text, several addresses and Chinese punctuation around them.
        {"npm --registry http://u:pw@h/ install", "npm --registry http://***@h/ install"},
        {"失败（registry=http://u:pw@h/?k=s，不回退）", "失败（registry=http://***@h/?k=***，不回退）"},
        {"a https://x/?t=1 b https://y/?t=2", "a https://x/?t=*** b https://y/?t=***"},
        {"url=\"https://h/?sig=zz\"", "url=\"https://h/?sig=***\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(vk::mask_addresses(in), out) << in;
}

TEST(MaskAddresses, TheNarrowMaskTakesOnlyCredentialsAndTellsWhichTheyAre) {
    struct Case {
        std::string in, masked;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"https://oapi.example/robot/send?access_token=ab%2Bc&page=2",
         "https://oapi.example/robot/send?access_token=***&page=2",
         {"ab%2Bc"}},
        {"http://u:pw@h/p?api_key=k1&key=k2&sig=s", "http://***@h/p?api_key=***&key=***&sig=s", {"pw", "k1", "k2"}},
        {"https://tok@registry.example/npm/", "https://***@registry.example/npm/", {"tok"}},
        {"see https://example.com/docs?q=tokens&lang=zh now", "see https://example.com/docs?q=tokens&lang=zh now", {}},
        {"https://h/p?flag&token=#frag", "https://h/p?flag&token=#frag", {}},
        {"no address here", "no address here", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk::mask_address_credentials(c.in), c.masked) << c.in;
        EXPECT_EQ(vk::address_credentials(c.in), c.found) << c.in;
    }
}

}  // namespace
