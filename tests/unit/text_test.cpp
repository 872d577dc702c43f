// The shared line splitter and blank test that tool output, start-up files and hardware
// reports all go through.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "lib/text.h"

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

}  // namespace
