// The shared line splitter and blank test that tool output, start-up files and hardware
// reports all go through.
#include <gtest/gtest.h>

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

}  // namespace
