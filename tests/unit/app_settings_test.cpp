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

TEST(SettingsWrite, DamagedFileIsReplacedByValidOne) {
    testing_support::TempHome h;
    h.apply_to_process();
    h.write(".vostrelk/app_settings.json", "{oops");
    ASSERT_TRUE(as::set_app_setting("close_to_tray", false));
    EXPECT_EQ(h.read(".vostrelk/app_settings.json"), "{\n  \"close_to_tray\": false,\n  \"news_push_enabled\": true\n}");
}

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
