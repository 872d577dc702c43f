// The shared line splitter and blank test that tool output, start-up files and hardware
// reports all go through.
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using Lines = std::vector<std::string>;

TEST(Text, SplitLines) {
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\r\nb", {"a\r", "b"}},  // only the carriage return right before the line feed goes
        {"a\nb\r", {"a", "b\r"}},    // a last line without a line feed keeps its carriage return
        {"\n\nx", {"", "", "x"}},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(vk::text::split_lines(in), want) << testing::PrintToString(in);
}

TEST(Text, Blank) {
    for (const char* yes : {"", " \t\r\n", "\xE3\x80\x80", "\xC2\xA0 "}) EXPECT_TRUE(vk::text::blank(yes)) << yes;
    for (const char* no : {"x", " x ", "\xE3\x80\x80y"}) EXPECT_FALSE(vk::text::blank(no)) << no;
}

// One table for both kinds of reader: a signed one (-3 is a number) and an unsigned one
// (it is not); a second sign is never a number for either.
TEST(Text, DecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> as_signed;
        std::optional<std::uint32_t> as_unsigned;
    } cases[] = {
        {"0", 0, 0u},
        {"42", 42, 42u},
        {"+42", 42, 42u},
        {"007", 7, 7u},
        {"-3", -3, std::nullopt},
        {"+-3", std::nullopt, std::nullopt},
        {"-+3", std::nullopt, std::nullopt},
        {"++3", std::nullopt, std::nullopt},
        {"--3", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" 3", std::nullopt, std::nullopt},
        {"3 ", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"4294967296", 4294967296, std::nullopt},
        {"9223372036854775807", INT64_MAX, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"-9223372036854775808", INT64_MIN, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk::text::parse_decimal<std::int64_t>(c.text), c.as_signed) << '"' << c.text << '"';
        EXPECT_EQ(vk::text::parse_decimal<std::uint32_t>(c.text), c.as_unsigned) << '"' << c.text << '"';
    }
}

// A bounded text keeps its start and end, never cuts a character in two, and is left whole when it fits,
// however the pieces arrived.
TEST(Text, KeepEndsAndEndsKeeper) {
    const std::string mark(vk::text::kCutMark);
    struct Case {
        std::string text;
        std::size_t max;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"", 4, ""},
        {"abcd", 4, "abcd"},
        {"abcdef", 4, "ab" + mark + "ef"},
        {"abcdefg", 5, "ab" + mark + "efg"},
        {"\xE4\xB8\xADxyz\xE6\x96\x87", 4, mark},  // 中xyz文: no whole character fits either half
        {"a\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"
         "b",
         8,
         "a\xE4\xB8\xAD" + mark +
             "\xE5\xAD\x97"
             "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk::text::keep_ends(c.text, c.max), c.want) << c.text;
        for (std::size_t piece : {1u, 3u, 1000u}) {
            vk::text::EndsKeeper k(c.max);
            for (std::size_t i = 0; i < c.text.size(); i += piece) k.append(std::string_view(c.text).substr(i, piece));
            EXPECT_EQ(k.str(), c.want) << c.text << " in pieces of " << piece;
            EXPECT_EQ(k.total(), c.text.size());
        }
    }
}

TEST(Text, EndsKeeperStaysBoundedOverAMillionLines) {
    vk::text::EndsKeeper k(1000);
    for (int i = 0; i < 1'000'000; ++i) k.append("line " + std::to_string(i) + "\n");
    const std::string s = k.str();
    EXPECT_LE(s.size(), 1000 + vk::text::kCutMark.size());
    EXPECT_EQ(s.rfind("line 0\n", 0), 0u);
    EXPECT_TRUE(s.ends_with("line 999999\n"));
}

}  // namespace
