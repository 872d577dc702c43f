#include <gtest/gtest.h>

#include <filesystem>

#include "lib/logging.h"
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

TEST(Logging, LibrariesAreHeldToWarn) {
    EXPECT_EQ(vk::log::level_for("vostrelk_app_lib::commands::app_settings"), spdlog::level::info);
    for (auto t : {"http", "curl", "gtk", "webkit"}) EXPECT_EQ(vk::log::level_for(t), spdlog::level::warn) << t;
}

}  // namespace
