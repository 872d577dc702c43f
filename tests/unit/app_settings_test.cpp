#include "commands/app_settings/app_settings.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <map>
#include <set>

#include "core/logging.h"
#include "test_home.h"

namespace as = commands::app_settings;

namespace {

// A settings file any program of the user's may write, nested far past any real one.
const std::string kDeep =
    R"({"close_to_tray": false, "theme": )" + std::string(100000, '[') + std::string(100000, ']') + "}";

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
                      ReadCase{"text_value", R"({"close_to_tray": "no", "news_push_enabled": false})", true, true,
                               true},
                      ReadCase{"duplicate", R"({"close_to_tray": false, "close_to_tray": false})", true, true, true},
                      ReadCase{"malformed", "{", true, true, true}, ReadCase{"array", "[]", true, true, true},
                      ReadCase{"deep", kDeep.c_str(), true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsWrite, RewritesWholeFileWithTwoKeysInOrder) {
    testing_support::TempHome h;
    h.apply_to_process();
    h.write(".vostrelk/app_settings.json", R"({"theme":"dark","news_push_enabled":false})");
    ASSERT_TRUE(as::set_app_setting("close_to_tray", false));
    EXPECT_EQ(h.read(".vostrelk/app_settings.json"),
              "{\n  \"close_to_tray\": false,\n  \"news_push_enabled\": false\n}");
}

// The files beside the settings file that hold a damaged one, name -> content.
std::map<std::string, std::string> set_aside(const testing_support::TempHome& h) {
    std::map<std::string, std::string> out;
    for (auto& e : std::filesystem::directory_iterator(h.home() / ".vostrelk")) {
        const auto name = e.path().filename().string();
        if (name.rfind("app_settings.json.damaged-", 0) == 0) out[name] = h.read(e.path());
    }
    return out;
}

// What the user had in a damaged file may be one typo away from good: it is kept whole under
// another name, and the change is stored in a valid file started from the defaults readers
// answered, so a setting can always be changed.
class SettingsWriteOnDamage : public ::testing::TestWithParam<const char*> {};

TEST_P(SettingsWriteOnDamage, KeepsTheDamagedFileAsideAndStoresTheChange) {
    testing_support::TempHome h;
    h.apply_to_process();
    const std::string before = GetParam();
    h.write(".vostrelk/app_settings.json", before);
    // Readers and the write agree on where a damaged file starts from.
    EXPECT_TRUE(as::read_settings().close_to_tray);
    ASSERT_TRUE(as::set_app_setting("close_to_tray", false));
    EXPECT_EQ(h.read(".vostrelk/app_settings.json"),
              "{\n  \"close_to_tray\": false,\n  \"news_push_enabled\": true\n}");
    auto aside = set_aside(h);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside.begin()->second, before);

    // The file is sound now: the next change sets nothing more aside.
    ASSERT_TRUE(as::set_app_setting("news_push_enabled", false));
    auto s = as::read_settings();
    EXPECT_FALSE(s.close_to_tray);
    EXPECT_FALSE(s.news_push_enabled);
    EXPECT_EQ(set_aside(h), aside);
    // An unknown key is still named as such, and writes nothing either.
    EXPECT_EQ(as::set_app_setting("theme", true).error(), "未知的设置项: theme");
}

// Named by what is wrong with the file, so each case keeps its name from run to run.
const std::map<std::string, std::string> kDamagedFiles = {
    {"{oops", "malformed"},
    {R"({"close_to_tray": tr)", "cut_short"},
    {R"({"close_to_tray": "no", "news_push_enabled": false})", "text_value"},
    {R"({"news_push_enabled": false, "news_push_enabled": false})", "duplicate_key"},
    {"[]", "array"},
    {"", "empty"},
    {kDeep, "deep"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsWriteOnDamage,
                         ::testing::Values("{oops", R"({"close_to_tray": tr)",
                                           R"({"close_to_tray": "no", "news_push_enabled": false})",
                                           R"({"news_push_enabled": false, "news_push_enabled": false})", "[]", "",
                                           kDeep.c_str()),
                         [](const auto& info) { return kDamagedFiles.at(info.param); });

// A file damaged again, even within the same second, never lands on the copy of an earlier one.
TEST(SettingsWrite, EachDamagedFileGetsItsOwnName) {
    testing_support::TempHome h;
    h.apply_to_process();
    std::set<std::string> wanted;
    for (const char* bad : {"{first", "{second", "{third"}) {
        h.write(".vostrelk/app_settings.json", bad);
        wanted.insert(bad);
        ASSERT_TRUE(as::set_app_setting("close_to_tray", false)) << bad;
    }
    std::set<std::string> kept;
    for (const auto& [name, text] : set_aside(h)) kept.insert(text);
    EXPECT_EQ(kept, wanted);
}

// Linked into place, the settings file stays a link; its damaged target is kept beside itself.
TEST(SettingsWrite, DamagedLinkedFileIsKeptBesideItsTarget) {
    testing_support::TempHome h;
    h.apply_to_process();
    h.write("dotfiles/app_settings.json", "{");
    std::filesystem::create_directories(h.home() / ".vostrelk");
    std::filesystem::create_symlink(h.home() / "dotfiles/app_settings.json", h.home() / ".vostrelk/app_settings.json");
    ASSERT_TRUE(as::set_app_setting("close_to_tray", false));
    EXPECT_TRUE(std::filesystem::is_symlink(h.home() / ".vostrelk/app_settings.json"));
    EXPECT_FALSE(as::read_settings().close_to_tray);
    int kept = 0;
    for (auto& e : std::filesystem::directory_iterator(h.home() / "dotfiles"))
        kept += e.path().filename().string().rfind("app_settings.json.damaged-", 0) == 0 && h.read(e.path()) == "{";
    EXPECT_EQ(kept, 1);
}

// A file that cannot be read at all is not a damaged one: nothing is set aside or written.
TEST(SettingsWrite, UnreadableFileIsRefusedAndLeftAlone) {
    testing_support::TempHome h;
    h.apply_to_process();
    std::filesystem::create_directories(h.home() / ".vostrelk/app_settings.json");  // a folder in its place
    auto r = as::set_app_setting("close_to_tray", false);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("设置文件无法读取"), std::string::npos) << r.error();
    EXPECT_TRUE(std::filesystem::is_directory(h.home() / ".vostrelk/app_settings.json"));
    EXPECT_TRUE(set_aside(h).empty());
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
