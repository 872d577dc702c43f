// The migration of the old package/ layout: each outcome and what stays on disk.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/cli_upgrade/tiered.h"
#include "recording_app.h"
#include "test_home.h"

namespace stdfs = std::filesystem;

namespace {

// Runs the old-layout migration inside a private home and checks both the events it emits and the
// folders it leaves. World makes the home, applies it to the process and gathers events in a
// recording app; tools is built from h, so h must stay declared before it. Each block starts with
// its own World, but the calls within a block share one, so events pile up and files carry over
// from one run to the next.
struct World {
    testing_support::TempHome h;
    testing_support::RecordingApp app;
    stdfs::path tools = h.home() / "revirizirer" / "tools";
    World() { h.apply_to_process(); }
    void write(const std::string& rel, const std::string& text) const {
        stdfs::create_directories((tools / rel).parent_path());
        std::ofstream(tools / rel) << text;
    }
    std::vector<std::string> outcomes() const {
        std::vector<std::string> out;
        for (const auto& e : app.events("cn:migration-event")) out.push_back(e.payload["outcome"]);
        return out;
    }
    // back() needs at least one recorded event, so this may be called only after a migration run.
    std::string last_detail() const { return app.events("cn:migration-event").back().payload["detail"]; }
};

using V = std::vector<std::string>;

TEST(Migration, Outcomes) {
    {
        World w;
        commands::cli_upgrade::migrate_old_package_layout(w.app, w.tools, "1.2.4");
        // With no old package/ folder the run ends in a single event, with no attempt before it.
        EXPECT_EQ(w.outcomes(), V{"not_needed"});
        EXPECT_TRUE(w.app.events("deploy:log").empty());
    }
    {
        World w;
        w.write("vostrelk/package/vostrelk.mjs", "");
        commands::cli_upgrade::migrate_old_package_layout(w.app, w.tools, "1.2.4");
        EXPECT_EQ(w.outcomes(), (V{"attempt", "skipped"}));
        // While the standard layout has no entry file, the detail names the path that was looked
        // for.
        EXPECT_NE(w.last_detail().find("vostrelk/node_modules/vostrelk/vostrelk.mjs"), std::string::npos);
        w.write("vostrelk/node_modules/vostrelk/vostrelk.mjs", "");
        w.write("vostrelk/node_modules/vostrelk/package.json", R"({"version":"1.2.3"})");
        commands::cli_upgrade::migrate_old_package_layout(w.app, w.tools, "1.2.4");
        // The entry file now exists, so the version decides: 1.2.3 found against 1.2.4 expected
        // keeps the old folder.
        EXPECT_EQ(w.last_detail(), "标准布局版本不匹配（local=Some(\"1.2.3\"), expected=1.2.4），保留旧 package/");
        // A package.json without a version counts as no version at all, shown as None, and keeps
        // the old folder too.
        w.write("vostrelk/node_modules/vostrelk/package.json", R"({})");
        commands::cli_upgrade::migrate_old_package_layout(w.app, w.tools, "1.2.4");
        EXPECT_EQ(w.last_detail(), "标准布局版本不匹配（local=None, expected=1.2.4），保留旧 package/");
        // The line the user reads is the detail behind the warning sign, its detail named by its key.
        const auto line = w.app.events("deploy:log").back().payload;
        EXPECT_EQ(line["line"],
                  "[迁移] ⚠️ 标准布局版本不匹配（local=None, expected=1.2.4），保留旧 package/");
        EXPECT_EQ(line["i18n_params"]["detail_key"], "cli_upgrade.log.migrate_version_mismatch");
        EXPECT_TRUE(stdfs::exists(w.tools / "vostrelk/package"));
        w.write("vostrelk/node_modules/vostrelk/package.json", R"({"version":"1.2.4"})");
        commands::cli_upgrade::migrate_old_package_layout(w.app, w.tools, "1.2.4");
        // The earlier runs left their outcomes in the same list, so only the last entry belongs to
        // this run.
        EXPECT_EQ(w.outcomes().back(), "completed");
        EXPECT_FALSE(stdfs::exists(w.tools / "vostrelk/package"));
    }
    {
        // Deleted, but discovery finds another copy first: an anomaly.
        World w;
        auto other = w.h.home() / "elsewhere" / "tools";
        w.write("vostrelk/package/vostrelk.mjs", "");
        w.write("vostrelk/node_modules/vostrelk/vostrelk.mjs", "");
        w.write("vostrelk/node_modules/vostrelk/package.json", R"({"version":"1.2.4"})");
        stdfs::create_directories(other / "vostrelk/package");
        std::ofstream(other / "vostrelk/package/vostrelk.mjs") << "";
        std::ofstream(w.h.home() / ".vostrelk-install.json") << "";
        stdfs::create_directories(w.h.home() / ".vostrelk");
        // The saved install path sends discovery to elsewhere/tools, although the migration itself
        // is told to work in w.tools.
        std::ofstream(w.h.home() / ".vostrelk/install_config.json")
            << R"({"install_path":")" + (w.h.home() / "elsewhere").string() + R"("})";
        commands::cli_upgrade::migrate_old_package_layout(w.app, w.tools, "1.2.4");
        EXPECT_EQ(w.outcomes(), (V{"attempt", "anomaly"}));
    }
}

}  // namespace
