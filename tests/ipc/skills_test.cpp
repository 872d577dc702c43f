// Skill installation and the registry commands through ipc-runner: the tool first, the
// registry's zip when the tool fails, and the argument checks of the search command.
#include <gtest/gtest.h>

#include "fake_tool.h"
#include "skills_registry.h"
#include "test_home.h"

using testing_support::call;
using testing_support::FakeTool;
using testing_support::json_reply;
using testing_support::PeerReply;
using testing_support::run_ipc;
using testing_support::SkillsRegistry;
using testing_support::TempHome;
namespace stdfs = std::filesystem;

namespace {

// A deployed fake tool, a fake registry and a home wired together for each test. h must stay the
// first member, because tool and skills are initialised from it and members are built in the order
// of declaration.
struct World {
    TempHome h;
    FakeTool tool{h};
    SkillsRegistry reg;
    stdfs::path skills = h.home() / ".vostrelk/workspace/skills";
    World() {
        tool.deploy();
        // Points the runner at the fake registry. It has to happen before run_ipc, and a test that
        // adds variables of its own does so after this.
        for (const auto& [k, v] : reg.env()) h.vars[k] = v;
    }
    // Makes each "skills install" exit with 1 and a coloured message. The errors the tests expect
    // hold the bare "registry offline", so the colour codes and the line end have to be stripped.
    void tool_fails() const {
        tool.scenario({{"skills install *", {{"stderr", "\u001b[31mregistry offline\u001b[0m\n"}, {"exit", 1}}}});
    }
};

TEST(SkillsIpc, TheToolInstallsFirst) {
    World w;
    auto r = run_ipc(
        w.h, testing_support::in_turn(
                 {call("is_skill_installed", {{"slug", "weather"}}), call("install_skill", {{"slug", "weather"}}),
                  call("is_skill_installed", {{"slug", "weather"}}), call("is_skill_installed", {{"slug", ".."}})}));
    EXPECT_EQ(r.answer("is_skill_installed", 0)["ok"], false);
    // The answer names the route that did the install: "cli" for the tool, "download" for the
    // registry's zip.
    EXPECT_EQ(r.answer("install_skill")["ok"], "cli");
    EXPECT_EQ(r.answer("is_skill_installed", 1)["ok"], true);
    EXPECT_EQ(r.answer("is_skill_installed", 2)["ok"], false);
    EXPECT_TRUE(w.reg.requests().empty());
    EXPECT_TRUE(r.events("deploy:log").empty());
    EXPECT_NE(r.stderr_text.find("[Pelvask] Skill 'weather' 通过 CLI 安装成功"), std::string::npos);
    // A single run of the tool: the three is_skill_installed calls look at the folder and do not
    // start it.
    EXPECT_EQ(w.tool.argvs(), (std::vector<std::vector<std::string>>{{"skills", "install", "weather"}}));
}

TEST(SkillsIpc, TheZipRouteWhenTheToolFails) {
    World w;
    w.tool_fails();
    // The replies are handed out in order, one for each install call: the 404, the flat zip, then
    // the nested one. The waits between the calls keep that pairing fixed.
    w.reg.download({PeerReply{.status = 404},
                    PeerReply{.body = testing_support::skill_zip({{"SKILL.md", "# W"}, {"run.sh", "echo"}})},
                    PeerReply{.body = testing_support::skill_zip({{"nested/SKILL.md", "# N"}})}});
    auto r = run_ipc(w.h, {call("install_skill", {{"slug", "weather"}}),
                           {{"wait", true}},
                           call("install_skill", {{"slug", "weather"}}),
                           {{"wait", true}},
                           call("is_skill_installed", {{"slug", "weather"}}),
                           call("install_skill", {{"slug", "nested"}}),
                           {{"wait", true}},
                           call("is_skill_installed", {{"slug", "nested"}})});
    // When both routes fail, the error carries both reasons, the tool's first and the download's
    // after it.
    EXPECT_EQ(r.answer("install_skill", 0)["err"],
              "CLI 安装失败: registry offline；zip 下载安装也失败: 下载返回 HTTP 404 Not Found");
    // The failed first attempt leaves nothing that blocks a second one for the same slug.
    EXPECT_EQ(r.answer("install_skill", 1)["ok"], "download");
    EXPECT_EQ(r.answer("is_skill_installed", 0)["ok"], true);
    EXPECT_EQ(w.h.read(w.skills / "weather/run.sh"), "echo");
    // The archive's layout is kept, and a top folder puts SKILL.md one level deeper: that is no
    // installed skill, so the install says so and leaves nothing of it behind.
    EXPECT_EQ(r.answer("install_skill", 2)["err"],
              "CLI 安装失败: registry offline；zip 下载安装也失败: 技能包中没有 SKILL.md，未安装");
    EXPECT_EQ(r.answer("is_skill_installed", 1)["ok"], false);
    EXPECT_FALSE(stdfs::exists(w.skills / "nested"));
    EXPECT_NE(r.stderr_text.find("[Pelvask] CLI 安装失败: registry offline，尝试 zip 下载降级"), std::string::npos);
    EXPECT_NE(r.stderr_text.find("[Pelvask] Skill 'weather' 通过 zip 下载安装成功: " + (w.skills / "weather").string()),
              std::string::npos);
}

// The tool's word is not taken for an install: whatever it answers, the skill counts as
// installed only once SKILL.md is in its folder, and otherwise the registry's zip is fetched.
TEST(SkillsIpc, AToolThatWritesNoSkillIsNoInstall) {
    struct Case {
        const char* name;
        // What the fake tool does when asked to install. In both cases it exits with 0, so only a
        // look into the skill's folder can tell that nothing was installed.
        json answers;
    };
    const std::vector<Case> cases{
        {"exits 0 and writes nothing", {{"stdout", "Installed weather\n"}}},
        {"exits 0 and writes the folder without SKILL.md",
         {{"stdout", "Installed weather\n"}, {"actions", {{{"do", "write_skill"}, {"files", {{"README.md", "r"}}}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.tool.scenario({{"skills install *", c.answers}});
        // The first reply serves weather, which the zip route then rescues; the 404 is for other,
        // where both routes fail.
        w.reg.download(
            {PeerReply{.body = testing_support::skill_zip({{"SKILL.md", "# W"}})}, PeerReply{.status = 404}});
        auto r = run_ipc(w.h, {call("install_skill", {{"slug", "weather"}}),
                               {{"wait", true}},
                               call("is_skill_installed", {{"slug", "weather"}}),
                               call("install_skill", {{"slug", "other"}}),
                               {{"wait", true}},
                               call("is_skill_installed", {{"slug", "other"}})});
        EXPECT_EQ(r.answer("install_skill", 0)["ok"], "download") << r.answer("install_skill", 0);
        EXPECT_EQ(r.answer("is_skill_installed", 0)["ok"], true);
        // In the second case the tool has already made the folder with a README.md in it, so the
        // zip install must also succeed over an existing folder.
        EXPECT_EQ(w.h.read(w.skills / "weather/SKILL.md"), "# W");
        // The tool gave no error text of its own, so the message states that it reported success
        // but left no SKILL.md.
        EXPECT_EQ(r.answer("install_skill", 1)["err"],
                  "CLI 安装失败: skills install 已返回成功，但未找到技能文件 SKILL.md；zip 下载安装也失败: 下载返回 "
                  "HTTP 404 Not Found");
        // In the second case a folder for other was written by the tool, but without SKILL.md it
        // is no installed skill.
        EXPECT_EQ(r.answer("is_skill_installed", 1)["ok"], false);
    }
}

TEST(SkillsIpc, SlugsThatCouldEscapeOrActAsOptions) {
    World w;
    w.reg.download({PeerReply{.body = testing_support::skill_zip({{"SKILL.md", "# D"}})}});
    // Three kinds of slug: one with a path separator, one that looks like an option, and none at
    // all.
    auto r = run_ipc(w.h, {call("install_skill", {{"slug", "../x"}}),
                           {{"wait", true}},
                           call("install_skill", {{"slug", "--global"}}),
                           {{"wait", true}},
                           call("install_skill")});
    const std::string why = "无效的 skill 标识: 不能包含路径分隔符";
    // The same reason appears twice because each route refuses the slug for itself; neither relies
    // on the other's check.
    EXPECT_EQ(r.answer("install_skill", 0)["err"], "CLI 安装失败: " + why + "；zip 下载安装也失败: " + why);
    // Never handed to the tool as an option; the zip route installs it by name.
    EXPECT_EQ(r.answer("install_skill", 1)["ok"], "download");
    EXPECT_TRUE(stdfs::exists(w.skills / "--global/SKILL.md"));
    EXPECT_TRUE(r.answer("install_skill", 2).contains("err"));
    EXPECT_TRUE(w.tool.argvs().empty());
    // The one request is the download for --global. "../x" was refused before the network was
    // asked, as was the call without a slug.
    EXPECT_EQ(w.reg.requests().size(), 1u);
    // This is where "../x" would end up, one level above the skills folder.
    EXPECT_FALSE(stdfs::exists(w.skills.parent_path() / "x"));
}

TEST(SkillsIpc, RegistryCommands) {
    World w;
    w.reg.search({json_reply(R"({"results":[{"slug":"a","downloadCount":3}]})")});
    // An empty query is served by the listing and any other query by the search, so each gets its
    // own reply here.
    w.reg.listing({json_reply(testing_support::listing_body(R"([{"skill":{"slug":"b"}}])", true, "c1"))});
    w.reg.detail("a", {json_reply(R"({"skill":{"slug":"a","displayName":"A"},"latestVersion":{"license":"MIT"}})")});
    w.reg.file("a", {json_reply("---\nname: a\n---\n# A\n")});
    auto r = run_ipc(w.h, {call("pelvask_search", {{"query", "a"}}),
                           {{"wait", true}},
                           call("pelvask_search", {{"query", ""}, {"options", {{"sort", "stars"}}}, {"limit", 3}}),
                           {{"wait", true}},
                           call("pelvask_search", {{"query", ""}, {"options", {{"sort", "name"}}}}),
                           {{"wait", true}},
                           call("pelvask_search", {{"query", ""}, {"options", {{"highlightedOnly", nullptr}}}}),
                           {{"wait", true}},
                           call("pelvask_search", {{"query", "a"}, {"limit", -1}}),
                           {{"wait", true}},
                           call("pelvask_get_detail", {{"slug", "a"}}),
                           call("pelvask_get_readme", {{"slug", "a"}})});
    // Fields the registry left out are written as null and not dropped, so each result has the
    // same keys in the same order.
    EXPECT_EQ(r.answer("pelvask_search", 0)["ok"].dump(),
              R"({"results":[{"slug":"a","displayName":null,"summary":null,"version":null,"score":null,)"
              R"("updatedAt":null,"downloadCount":3,"author":null}],"nextCursor":null})");
    EXPECT_EQ(r.answer("pelvask_search", 1)["ok"]["nextCursor"], "c1");
    // The unknown sort value is refused while the arguments are read, and the message lists the
    // allowed names.
    EXPECT_EQ(r.answer("pelvask_search", 2)["err"],
              "invalid args `options` for command `pelvask_search`: unknown variant `name`, expected one of "
              "`downloads`, `stars`, `updatedAt`");
    EXPECT_TRUE(r.answer("pelvask_search", 3).contains("err"));
    // A negative limit is an error; it is not raised to zero or replaced by the default.
    EXPECT_TRUE(r.answer("pelvask_search", 4).contains("err"));
    const auto listing = w.reg.requests("/api/query");
    // Three calls had an empty query, but only the one with valid options reached the registry;
    // the other two failed before a request was made.
    ASSERT_EQ(listing.size(), 1u);
    // The caller's limit of 3 travels as numItems, so the registry is asked for just that page.
    EXPECT_NE(listing[0].body.find(R"("numItems":3,"sort":"stars")"), std::string::npos) << listing[0].body;
    EXPECT_EQ(r.answer("pelvask_get_detail")["ok"]["license"], "MIT");
    EXPECT_EQ(r.answer("pelvask_get_detail")["ok"]["pelvaskUrl"], w.reg.site_origin() + "/skills/a");
    // The block between the two --- lines is metadata and is cut off; the text starts at the
    // heading.
    EXPECT_EQ(r.answer("pelvask_get_readme")["ok"], "# A\n");
}

// A registry that answers a whole catalogue to a page request: the market gets the page.
TEST(SkillsIpc, SearchKeepsOnlyThePageAskedFor) {
    World w;
    json results = json::array(), page = json::array();
    // The numbered slugs show not only how many entries are kept but also that they are the first
    // ones, in the registry's order.
    for (int i = 0; i < 50000; ++i) {
        results.push_back({{"slug", "s" + std::to_string(i)}});
        page.push_back({{"skill", {{"slug", "p" + std::to_string(i)}}}});
    }
    w.reg.search({json_reply(json{{"results", results}}.dump())});
    w.reg.listing({json_reply(testing_support::listing_body(page.dump(), false, ""))});
    auto r = run_ipc(w.h, {call("pelvask_search", {{"query", "a"}}),
                           {{"wait", true}},
                           call("pelvask_search", {{"query", "a"}, {"limit", 5}}),
                           {{"wait", true}},
                           call("pelvask_search", {{"query", ""}, {"limit", 7}})});
    const json first = r.answer("pelvask_search", 0)["ok"]["results"];
    // Without a limit the page holds 24 entries, so the last one is s23. This is asserted since
    // the next line indexes into the list.
    ASSERT_EQ(first.size(), 24u) << r.answer("pelvask_search", 0).dump().substr(0, 300);
    EXPECT_EQ(first[23]["slug"], "s23");
    // The same kind of oversized reply, cut to the caller's own limit instead of the default.
    EXPECT_EQ(r.answer("pelvask_search", 1)["ok"]["results"].size(), 5u);
    const json browsed = r.answer("pelvask_search", 2)["ok"]["results"];
    ASSERT_EQ(browsed.size(), 7u);
    // The listing is cut the same way as the search: limit 7 keeps p0 to p6.
    EXPECT_EQ(browsed[6]["slug"], "p6");
}

// A small download that expands past the skill bound installs nothing, and the skill that
// was there stays.
TEST(SkillsIpc, ZipBeyondTheBoundKeepsTheInstalledSkill) {
    World w;
    w.tool_fails();
    w.h.vars["VOSTRELK_SKILL_UNPACK_MAX_BYTES"] = "1048576";
    w.h.write(w.skills / "weather/SKILL.md", "# old");
    // The zeros unpack to 4 << 20 = 4194304 bytes, four times the bound of 1048576, yet they
    // compress to very little. So the size must be checked on the unpacked content and not on the
    // download.
    w.reg.download({PeerReply{
        .body = testing_support::skill_zip({{"SKILL.md", "# new"}, {"zeros", std::string(4 << 20, '\0')}})}});
    auto r = run_ipc(w.h, {call("install_skill", {{"slug", "weather"}})});
    EXPECT_EQ(r.answer("install_skill")["err"],
              "CLI 安装失败: registry offline；zip 下载安装也失败: 解压 zip 失败: 解压后的内容超过上限 (1048576 字节)");
    // The archive also holds a new SKILL.md, listed before the zeros, so unpacking straight into
    // the skill's folder could overwrite the old one before the bound is reached.
    EXPECT_EQ(w.h.read(w.skills / "weather/SKILL.md"), "# old");
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(w.skills)) names.push_back(e.path().filename().string());
    // The listing must hold just the installed skill: a half-unpacked folder left beside it would
    // show up here.
    EXPECT_EQ(names, std::vector<std::string>{"weather"});
}

}  // namespace
