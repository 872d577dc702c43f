#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include "commands/app_settings/app_settings.h"
#include "lib/logging.h"
#include "test_home.h"

namespace as = commands::app_settings;

namespace {

struct ReadCase {
    const char* name;
    const char* content;  // null: no file
    bool close_to_tray, news;
    bool warns;
};

class SettingsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsRead, FallsBackToDefaultsOnAnyDamage) {
    testing_support::TempHome h;
    h.apply_to_process();
    auto c = GetParam();
    if (c.content) h.write(".vostrelk/app_settings.json", c.content);
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    vk::log::add_sink(sink);
    auto s = as::read_settings();
    vk::log::remove_sink(sink);
    EXPECT_EQ(s.close_to_tray, c.close_to_tray);
    EXPECT_EQ(s.news_push_enabled, c.news);
    EXPECT_EQ(log.str().find("[app_settings]") != std::string::npos, c.warns) << log.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRead,
    ::testing::Values(ReadCase{"missing", nullptr, true, true, false},
                      ReadCase{"one_key", R"({"close_to_tray": false})", false, true, false},
                      ReadCase{"extra_key", R"({"theme":"dark","news_push_enabled":false})", true, false, false},
                      ReadCase{"text_value", R"({"close_to_tray": "no", "news_push_enabled": false})", true, true, true},
                      ReadCase{"duplicate", R"({"close_to_tray": false, "close_to_tray": false})", true, true, true},
                      ReadCase{"malformed", "{", true, true, true}, ReadCase{"array", "[]", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsWrite, RewritesWholeFileWithTwoKeysInOrder) {
    testing_support::TempHome h;
    h.apply_to_process();
    h.write(".vostrelk/app_settings.json", R"({"theme":"dark","news_push_enabled":false})");
    ASSERT_TRUE(as::set_app_setting("close_to_tray", false));
    EXPECT_EQ(h.read(".vostrelk/app_settings.json"), "{\n  \"close_to_tray\": false,\n  \"news_push_enabled\": false\n}");
}

// What the user had in a damaged file may be one typo away from good: a write must refuse and keep
// it byte for byte, while reads go on answering the defaults.
class SettingsWriteOnDamage : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsWriteOnDamage, RefusesAndLeavesTheFileAsItIs) {
    testing_support::TempHome h;
    h.apply_to_process();
    const std::string before = GetParam();
    h.write(".vostrelk/app_settings.json", before);
    for (const char* key : {"close_to_tray", "news_push_enabled"}) {
        auto r = as::set_app_setting(key, false);
        ASSERT_FALSE(r) << key;
        EXPECT_NE(r.error().find("设置文件已损坏"), std::string::npos) << r.error();
        EXPECT_NE(r.error().find((h.home() / ".vostrelk" / "app_settings.json").string()), std::string::npos) << r.error();
    }
    EXPECT_EQ(h.read(".vostrelk/app_settings.json"), before);
    auto s = as::read_settings();
    EXPECT_TRUE(s.close_to_tray);
    EXPECT_TRUE(s.news_push_enabled);
    // An unknown key is still named as such, and writes nothing either.
    EXPECT_EQ(as::set_app_setting("theme", true).error(), "未知的设置项: theme");
    EXPECT_EQ(h.read(".vostrelk/app_settings.json"), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsWriteOnDamage,
                         ::testing::Values("{oops", R"({"close_to_tray": tr)", R"({"close_to_tray": "no", "news_push_enabled": false})",
                                           R"({"news_push_enabled": false, "news_push_enabled": false})", "[]", ""));

TEST(SettingsWrite, UnknownKeyIsRefusedAndNothingWritten) {
    testing_support::TempHome h;
    h.apply_to_process();
    auto r = as::set_app_setting("CLOSE_TO_TRAY", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "未知的设置项: CLOSE_TO_TRAY");
    EXPECT_FALSE(std::filesystem::exists(h.home() / ".vostrelk"));
}

TEST(SettingsWrite, CreatesMissingFolderAndLeavesNoTemporaryFile) {
    testing_support::TempHome h;
    h.apply_to_process();
    ASSERT_TRUE(as::set_app_setting("news_push_enabled", false));
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(h.home() / ".vostrelk"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"app_settings.json"});
}

}  // namespace
