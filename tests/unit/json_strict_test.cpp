// Reading JSON documents: the insertion-ordered reading that the page's answers keep their keys in.
#include "core/json_strict.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ordered reading gives what nlohmann's own ordered parser gives, for every shape of document,
// errors included (same text), only without its quadratic key search.
TEST(ParseOrdered, SameDocumentAndErrorsAsTheLibrarysOwnParser) {
    for (const char* text : {
             R"({"b": 1, "a": {"d": [1, 2.5, "x", null, true], "c": {}}, "e": []})",
             R"({"k": 1, "j": 2, "k": 3})",  // a repeated key: its first place, its last value
             R"([{"z": 1, "y": [{"x": {"w": []}}]}, 18446744073709551615, -9223372036854775808, 1e300])",
             R"("text")",
             "null",
             R"({"a": {"b": {"a": 1, "b": 2}, "a": 0}})",
             R"({"unicode": "\u4e2d\u6587", "esc": "a\"b\\c"})",
             R"({"a": 1,})",
             R"({"a": 1} trailing)",
             "",
             R"({"a": [1, 2)",
         }) {
        std::string expected_error;
        json expected;
        try {
            expected = json::parse(text);
        } catch (const json::parse_error& e) {
            expected_error = e.what();
        }
        auto got = vk::parse_ordered(text);
        if (!expected_error.empty()) {
            ASSERT_FALSE(got) << text;
            EXPECT_EQ(got.error(), expected_error) << text;
            continue;
        }
        ASSERT_TRUE(got) << text << ": " << got.error();
        EXPECT_EQ(got->dump(), expected.dump()) << text;
    }
}

TEST(ParseOrdered, ALongObjectKeepsTheOrderItWasWrittenIn) {
    std::string text = "{";
    constexpr int kKeys = 200000;
    for (int i = kKeys; i > 0; --i)
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + (i > 1 ? "," : "}");
    auto doc = vk::parse_ordered(text);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->size(), static_cast<std::size_t>(kKeys));
    int expected = kKeys;
    for (auto it = doc->begin(); it != doc->end(); ++it, --expected) {
        ASSERT_EQ(it.key(), "k" + std::to_string(expected));
        ASSERT_EQ(it.value(), expected);
    }
}

}  // namespace
