// Single uninstall steps in-process: what they find, say and count.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/cleanup/cleanup.h"
#include "env_var.h"
#include "recording_app.h"
#include "test_home.h"

namespace fs = std::filesystem;
namespace cleanup = commands::cleanup;

namespace {

std::vector<std::string> keys(const testing_support::RecordingApp& app) {
    std::vector<std::string> out;
    for (const auto& e : app.events("deploy:log"))
        out.push_back(e.payload.value("i18n_key", "=" + e.payload.value("line", "")));
    return out;
}

TEST(CleanupSteps, WithoutHomeTheFileStepsSayNothing) {
    testing_support::TempHome h;
    h.apply_to_process();
    const testing_support::EnvVar home("HOME", nullptr), profile("USERPROFILE", nullptr);
    testing_support::RecordingApp app;
    EXPECT_EQ(cleanup::uninstall_npm_global(app), 0u);
    EXPECT_EQ(cleanup::clean_config_dirs(app), 0u);
    EXPECT_EQ(cleanup::clean_install_dirs(app), 0u);
    EXPECT_TRUE(app.events("deploy:log").empty());
}

// Only node folders with the tool's package count, and only when their own npm exists. A
// package found that npm cannot uninstall is said so, never "no npm installation found".
TEST(CleanupSteps, NpmStepNeedsPackageAndNpm) {
    testing_support::TempHome h;
    h.apply_to_process();
    testing_support::RecordingApp app;
    const fs::path tools = h.home() / "revirizirer" / "tools";
    h.write(tools / "node-v22.14.0-darwin-x64" / "bin" / "readme", "no node, no npm");
    h.write(tools / "node-v22.14.0-darwin-x64" / "lib" / "node_modules" / "vostrelk" / "package.json", "{}");
    h.write(tools / "node-v20-darwin-x64" / "bin" / "readme", "no package");
    h.write(tools / "Node-v1" / "lib" / "node_modules" / "vostrelk" / "package.json", "{}");  // names compare exactly
    h.write(tools / "node-file", "a file");
    EXPECT_EQ(cleanup::uninstall_npm_global(app), 0u);
    EXPECT_EQ(keys(app), (std::vector<std::string>{"cleanup.npm_found", "cleanup.npm_not_uninstalled"}));
    EXPECT_EQ(app.events("deploy:log")[0].payload["i18n_params"]["path"],
              (tools / "node-v22.14.0-darwin-x64" / "lib" / "node_modules" / "vostrelk").string());
}

// ~/.vostrelk alone, and a link at a configuration path that points outside: the link goes, its target stays.
TEST(CleanupSteps, ConfigStepRemovesLinksNotTargets) {
    testing_support::TempHome h;
    h.apply_to_process();
    testing_support::RecordingApp app;
    h.write(".vostrelk/vostrelk.json", "{}");
    h.write(h.root() / "elsewhere" / "keep.txt", "keep");
    fs::create_directory_symlink(h.root() / "elsewhere", h.home() / "vostrelktest");
    EXPECT_EQ(cleanup::clean_config_dirs(app), 2u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.home() / ".vostrelk")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.home() / "vostrelktest")));
    EXPECT_EQ(h.read(h.root() / "elsewhere" / "keep.txt"), "keep");
    EXPECT_EQ(keys(app), (std::vector<std::string>{"cleanup.config_removed", "cleanup.config_removed"}));

    testing_support::RecordingApp again;
    EXPECT_EQ(cleanup::clean_config_dirs(again), 0u);
    EXPECT_EQ(keys(again), (std::vector<std::string>{"cleanup.no_config"}));
}

}  // namespace

namespace {

// The answer names the first five entries that stay, in its error and one by one with each
// reason apart, and counts them all.
TEST(CleanupAnswer, NamesTheFirstFiveThatStayAndCountsThemAll) {
    cleanup::CleanupResult r;
    r.total_cleaned = 3;
    for (int i = 1; i <= 7; ++i)
        r.remaining.push_back({"/h/r/e" + std::to_string(i), "Permission denied (os error 13)"});
    const auto j = r.to_json();
    EXPECT_EQ(j["success"], false);
    EXPECT_EQ(j["remaining_count"], 7);
    ASSERT_EQ(j["remaining"].size(), 5u);
    EXPECT_EQ(j["remaining"][4].dump(), R"j({"what":"/h/r/e5","error":"Permission denied (os error 13)"})j");
    const std::string e = j["error"];
    EXPECT_EQ(e.rfind("未能清理 7 项：/h/r/e1（Permission denied (os error 13)）；", 0), 0u) << e;
    EXPECT_NE(e.find("/h/r/e5（"), std::string::npos);
    EXPECT_EQ(e.find("/h/r/e6"), std::string::npos);
    EXPECT_EQ(e.substr(e.size() - std::string("；另有 2 项").size()), "；另有 2 项");
}

}  // namespace
