#include "core/logging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "test_home.h"

namespace {

TEST(Logging, RotationKeepsAtMostFiveFiles) {
    testing_support::TempHome h;
    auto dir = h.root() / "logs";
    auto sink = vk::log::make_rotating_file_sink(dir / "logs", vk::log::kMaxFileBytes, vk::log::kKeptRotated);
    spdlog::logger l("rotation", sink);
    std::string line(10'000, 'x');
    // 36 MB: seven rotations' worth.
    for (int i = 0; i < 3600; ++i) l.info(line);
    l.flush();
    int files = 0;
    std::uintmax_t biggest = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        ++files;
        biggest = std::max(biggest, e.file_size());
        auto name = e.path().filename().string();
        EXPECT_TRUE(name == "logs" || name.rfind("logs.", 0) == 0) << name;
    }
    EXPECT_EQ(files, 5);
    EXPECT_LE(biggest, vk::log::kMaxFileBytes);
}

// A folder crowded with old rotations (a long-lived install, or a copy restored from a backup)
// is pruned to the newest few in one rotation, the newest ones kept.
TEST(Logging, RotationPrunesACrowdedFolderToTheNewest) {
    testing_support::TempHome h;
    auto dir = h.root() / "logs";
    std::filesystem::create_directories(dir);
    constexpr int kOld = 100'000;
    for (int i = 0; i < kOld; ++i) {
        // Old stamps, one second apart in a year long gone, sort before anything written now.
        char name[64];
        std::snprintf(name, sizeof name, "logs.2001-01-%02d_%02d-%02d-%02d", 1 + i / 86400, i / 3600 % 24, i / 60 % 60,
                      i % 60);
        std::FILE* f = std::fopen((dir / name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    auto sink = vk::log::make_rotating_file_sink(dir / "logs", 1000, vk::log::kKeptRotated);
    spdlog::logger l("crowded", sink);
    for (int i = 0; i < 3; ++i) l.info(std::string(600, 'x'));
    l.flush();
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), static_cast<std::size_t>(vk::log::kKeptRotated) + 1);
    EXPECT_EQ(names.front(), "logs");
    // What is left of the old ones are the newest of them, then this run's own rotations.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.rfind("logs.2001", 0) == 0; }),
              vk::log::kKeptRotated - 2);
    EXPECT_TRUE(std::find(names.begin(), names.end(), "logs.2001-01-02_03-46-39") != names.end());
}

TEST(Logging, LibrariesAreHeldToWarn) {
    EXPECT_EQ(vk::log::level_for("vostrelk_app_lib::commands::app_settings"), spdlog::level::info);
    for (auto t : {"http", "curl", "gtk", "webkit"}) EXPECT_EQ(vk::log::level_for(t), spdlog::level::warn) << t;
}

}  // namespace
