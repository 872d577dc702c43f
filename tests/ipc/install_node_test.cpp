// silent_install_node through ipc-runner: archive routes, path safety, clean-up of
// superseded distributions and the exact log lines.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "archive_builder.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using testing_support::ArchiveBuilder;
using testing_support::call;
using testing_support::in_turn;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

// Only builds the request; nothing runs until the result is handed to run_ipc. All requests carry
// the same command name, so a test that sends several tells the answers apart by position alone.
json install(const std::string& archive, const std::string& dir) {
    return call("silent_install_node", {{"archivePath", archive}, {"installDir", dir}});
}

// Makes the smallest folder the tests treat as an existing distribution. The parent folders must
// come first, because ofstream creates none and would fail silently. The content "old" is what
// later tests read back to prove that a failed install left this file alone.
void make_dist(const stdfs::path& dir) {
    stdfs::create_directories(dir / "bin");
    std::ofstream(dir / "bin/node") << "old";
}

TEST(InstallNodeIpc, UnpacksKeepsNewestAndClearsOnlyRealDistributions) {
    TempHome h;
    const auto tools = h.root() / "tools";
    make_dist(tools / "node-a-old");  // sorts before the new one
    make_dist(tools / "node-v20.18.0-darwin-x64");
    stdfs::create_directories(tools / "node-notes");  // a user's folder, not a distribution
    stdfs::create_directories(tools / "npm-cache");
    const auto archive = h.root() / "node-v22.14.0-darwin-x64.tar.gz";
    // The script answers v22.14.0, the version its folder names, and carries mode 0755 because the
    // installer runs it before it reports success.
    ArchiveBuilder(ArchiveBuilder::Kind::tar_gz)
        .dir("node-v22.14.0-darwin-x64/")
        .file("node-v22.14.0-darwin-x64/bin/node", "#!/bin/sh\necho v22.14.0\n", 0755)
        .write(archive);
    auto r = run_ipc(h, {install(archive.string(), tools.string())});
    const std::string exe = (tools / "node-v22.14.0-darwin-x64/bin/node").string();
    // Compares the whole object, so a success must also carry an explicit null error and no
    // further key.
    EXPECT_EQ(r.answer("silent_install_node")["ok"], (json{{"success", true}, {"path", exe}, {"error", nullptr}}));
    EXPECT_FALSE(stdfs::exists(tools / "node-a-old"));
    EXPECT_FALSE(stdfs::exists(tools / "node-v20.18.0-darwin-x64"));
    EXPECT_TRUE(stdfs::exists(tools / "node-notes"));
    EXPECT_TRUE(stdfs::exists(tools / "npm-cache"));

    auto events = r.events("deploy:log");
    // ASSERT rather than EXPECT, since the lines below index up to events[3] and must not run on a
    // shorter list.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], (json{{"line", "正在解压 Node.js 到 " + tools.string() + " ..."},
                               {"i18n_key", "install.node_extracting"},
                               {"i18n_params", {{"dir", tools.string()}}}}));
    // Whole-object equality again: this event has no i18n_params, and one turning up would fail
    // the test.
    EXPECT_EQ(events[1], (json{{"line", "Node.js tar.gz 解压完成 ✅"}, {"i18n_key", "install.node_tar_done"}}));
    EXPECT_EQ(events[2], (json{{"line", "Node.js 安装完成: " + exe},
                               {"i18n_key", "install.node_install_done"},
                               {"i18n_params", {{"path", exe}}}}));
    // The duration differs from run to run, so only its shape is checked: digits, a dot, one digit
    // and "s", as in 0.3s. regex_match needs the entire line to fit, and the square brackets are
    // escaped to be taken literally.
    EXPECT_TRUE(std::regex_match(events[3]["line"].get<std::string>(),
                                 std::regex("⏱️ \\[Node.js 解压\\] 总耗时: \\d+\\.\\ds")))
        << events[3].dump();
    EXPECT_EQ(events[3]["i18n_key"], "install.node_extract_time");
}

TEST(InstallNodeIpc, ArchiveNamesChooseTheRoute) {
    TempHome h;
    struct Case {
        std::string name;
        std::string error;  // empty: must not be the format error
    };
    // None of these files is ever created. The first three must be refused by name: the upper-case
    // ending shows that case matters, and "gz" that the bare letters without a dot are not enough.
    // The last two must get as far as opening the file.
    std::vector<Case> cases = {{"node.TAR.GZ", "Unsupported archive format: "},
                               {"node.tar.xz", "Unsupported archive format: "},
                               {"gz", "Unsupported archive format: "},
                               {"node.tgz", ""},
                               {"node.zip", ""}};
    std::vector<json> calls;
    // Each case has its own install folder, two levels below a "d" that does not exist yet, so the
    // installer has to create the parents too.
    for (const auto& c : cases)
        calls.push_back(install((h.root() / c.name).string(), (h.root() / "d" / c.name / "x").string()));
    auto r = run_ipc(h, in_turn(calls));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto a = r.answer("silent_install_node", i);
        const auto path = (h.root() / cases[i].name).string();
        // Holds for the refused names as well: the install folder is made even when the archive
        // format is turned down.
        EXPECT_TRUE(stdfs::is_directory(h.root() / "d" / cases[i].name / "x")) << cases[i].name;
        if (!cases[i].error.empty()) {
            EXPECT_EQ(a["err"], cases[i].error + path);
        } else {
            // The archive is missing, so the route shows in the open failure.
            EXPECT_EQ(a["err"], "Failed to open file: No such file or directory (os error 2)") << cases[i].name;
        }
    }
    // No install in this run gets past opening its archive, yet the extracting line is there, so
    // it is logged before the archive is read.
    EXPECT_EQ(r.events("deploy:log")[0]["i18n_key"], "install.node_extracting");
}

TEST(InstallNodeIpc, LooseFilesNodeExeAndHostileEntries) {
    TempHome h;
    const auto loose = h.root() / "loose.tar.gz";
    // Nothing here is a Node.js folder, and "../evil" points above the install folder. In a tar.gz
    // such an entry is passed over without an error of its own, so the answer is the missing
    // binary.
    ArchiveBuilder(ArchiveBuilder::Kind::tar_gz).file("README", "r").file("../evil", "e").write(loose);
    const auto win = h.root() / "win.zip";
    // The Windows layout has node.exe directly in the distribution folder instead of bin/node. It
    // is a shell script here, so it can run and answer the v22.0.0 of its folder name.
    ArchiveBuilder(ArchiveBuilder::Kind::zip)
        .file("node-v22.0.0-win-x64/node.exe", "#!/bin/sh\necho v22.0.0\n", 0755)
        .write(win);
    const auto evilzip = h.root() / "evil.zip";
    // The same climbing entry as in the tar.gz above, but the zip route rejects the whole archive
    // with an error.
    ArchiveBuilder(ArchiveBuilder::Kind::zip).file("../evil", "e").write(evilzip);
    const auto linkout = h.root() / "linkout.tar.gz";
    // The link target has to exist; otherwise a write through the link would fail for that reason
    // alone and the emptiness check below would prove nothing.
    stdfs::create_directories(h.root() / "outside");
    ArchiveBuilder(ArchiveBuilder::Kind::tar_gz)
        .symlink("node-v1/lib", (h.root() / "outside").string())
        .file("node-v1/lib/evil", "e")
        .write(linkout);
    auto r = run_ipc(h, in_turn({install(loose.string(), (h.root() / "t1").string()),
                                 install(win.string(), (h.root() / "t2").string()),
                                 install(evilzip.string(), (h.root() / "t3").string()),
                                 install(linkout.string(), (h.root() / "t4").string())}));
    EXPECT_EQ(r.answer("silent_install_node", 0)["ok"],
              (json{{"success", false}, {"path", ""}, {"error", "Extraction succeeded but node binary not found"}}));
    // Both t1/../evil and t3/../evil come out at this one path, so the check covers the tar.gz and
    // the zip.
    EXPECT_FALSE(stdfs::exists(h.root() / "evil"));
    EXPECT_TRUE(stdfs::is_empty(h.root() / "t1"));  // the failed install took its files away again
    EXPECT_EQ(r.answer("silent_install_node", 1)["ok"]["path"],
              (h.root() / "t2/node-v22.0.0-win-x64/node.exe").string());
    EXPECT_EQ(r.answer("silent_install_node", 2)["err"],
              "Failed to extract zip: invalid Zip archive: Invalid file path");
    // The message names the resolved folder, hence canonical, which differs from the plain path
    // when the temporary folder is reached through a link. It throws on a missing path, so t4 must
    // still be there after the failure.
    EXPECT_EQ(r.answer("silent_install_node", 3)["err"],
              "Failed to extract tar.gz: trying to unpack outside of destination path: " +
                  stdfs::canonical(h.root() / "t4").string());
    EXPECT_TRUE(stdfs::is_empty(h.root() / "outside"));
    auto lines = r.log_lines();
    // The four installs share one log, so the lines are searched for and not indexed. The zip line
    // can only come from win.zip, the one zip that unpacks to the end.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Node.js 安装完成: N/A"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Node.js zip 解压完成 ✅"), lines.end());
}

// An executable in the right place is no install yet: it must run and answer the version its
// folder names. Each of these fails, and the distribution already there stays as it was.
TEST(InstallNodeIpc, ANodeThatDoesNotRunOrAnswersAnotherVersionIsNoInstall) {
    TempHome h;
    struct Case {
        std::string name;
        std::string folder;
        std::string exe;  // the script that stands in for bin/node
        std::string error;
    };
    const std::string why = "Node.js 解压完成但无法运行: ";
    // The expected version is taken from the folder name: node-v22.14.0-darwin-x64 gives v22.14.0,
    // and an answer of v20.18.0 is refused against it. "node-latest" gives none, so there the
    // answer is only judged on being a version at all. For exit code 3 the error also quotes what
    // the script wrote to stderr.
    const std::vector<Case> cases{
        {"fails to run", "node-v22.14.0-darwin-x64", "#!/bin/sh\necho broken >&2\nexit 3\n",
         why + "新的 Node.js 运行失败（退出码 3：broken）"},
        {"answers another version", "node-v22.14.0-darwin-x64", "#!/bin/sh\necho v20.18.0\n",
         why + "Node.js 报告的版本号为「v20.18.0」，应为 v22.14.0"},
        {"answers no version", "node-v22.14.0-darwin-x64", "#!/bin/sh\necho ok\n",
         why + "Node.js 报告的版本号为「ok」，应为 v22.14.0"},
        {"folder names no version, answer is none", "node-latest", "#!/bin/sh\necho hello\n",
         why + "Node.js 报告的版本号为「hello」，不是有效的版本号"},
    };
    std::vector<json> calls;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto dir = h.root() / ("tools" + std::to_string(i));
        make_dist(dir / "node-v20.18.0-darwin-x64");
        const auto archive = h.root() / ("n" + std::to_string(i) + ".tar.gz");
        ArchiveBuilder(ArchiveBuilder::Kind::tar_gz)
            .file(cases[i].folder + "/bin/node", cases[i].exe, 0755)
            .write(archive);
        calls.push_back(install(archive.string(), dir.string()));
    }
    auto r = run_ipc(h, in_turn(calls));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(r.answer("silent_install_node", i)["ok"],
                  (json{{"success", false}, {"path", ""}, {"error", cases[i].error}}));
        // One expected name checks two things: the unpacked folder is gone and the older
        // distribution is still there. With a single entry the unspecified order of
        // directory_iterator does not matter.
        std::vector<std::string> names;
        for (const auto& e : stdfs::directory_iterator(h.root() / ("tools" + std::to_string(i))))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{"node-v20.18.0-darwin-x64"}));
    }
}

// Every entry of a folder with the contents of its files, links as their targets.
std::map<std::string, std::string> tree_of(const stdfs::path& dir) {
    // Keys are relative paths, with a trailing slash for folders, so a file replaced by a folder
    // of the same name shows up as a difference. After make_dist(dir / "n") the map is {"n/": "",
    // "n/bin/": "", "n/bin/node": "old"}. Being sorted, two maps compare equal whatever order the
    // file system lists entries in.
    std::map<std::string, std::string> out;
    for (auto it = stdfs::recursive_directory_iterator(dir); it != stdfs::recursive_directory_iterator(); ++it) {
        const auto rel = it->path().lexically_relative(dir).string();
        // Links must be tested first: is_directory follows them and would record a link to a
        // folder as a folder.
        if (it->is_symlink())
            out[rel] = "-> " + stdfs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = std::string(std::istreambuf_iterator<char>(std::ifstream(it->path()).rdbuf()), {});
    }
    return out;
}

// An archive that holds no Node.js where one belongs, unpacked over an older distribution:
// the older one's executable does not make it a success, and nothing of the archive stays.
TEST(InstallNodeIpc, ArchiveWithoutNodeOverAnOlderDistributionFailsAndChangesNothing) {
    TempHome h;
    const std::string old_name = "node-v20.18.0-darwin-x64";
    struct Case {
        std::string name;
        ArchiveBuilder archive;
    };
    using K = ArchiveBuilder::Kind;
    std::vector<Case> cases;
    // The executable bin/node sits at the top of the archive, outside any distribution folder, and
    // so does not count as an install.
    cases.push_back(
        {"loose files.tar.gz", ArchiveBuilder(K::tar_gz).file("bin/node", "new", 0755).file("README.md", "r")});
    cases.push_back({"loose files.zip", ArchiveBuilder(K::zip).file("bin/node", "new", 0755).file("lib/x.js", "x")});
    cases.push_back(
        {"new folder without node.tar.gz", ArchiveBuilder(K::tar_gz).file("node-v22.14.0-darwin-x64/README.md", "r")});
    // The hardest case: the archive writes into the older distribution's own folder, where a
    // bin/node already lies. Finding that file must not pass for success, and the README.md it
    // overwrites must come back as "old".
    cases.push_back({"same folder without node.zip", ArchiveBuilder(K::zip).file(old_name + "/README.md", "new")});
    std::vector<json> calls;
    std::vector<std::map<std::string, std::string>> before;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto dir = h.root() / ("tools" + std::to_string(i));
        make_dist(dir / old_name);
        std::ofstream(dir / old_name / "README.md") << "old";
        stdfs::create_directories(dir / "npm-cache");
        // The snapshot has to be taken before run_ipc, with the older distribution, its README.md
        // and npm-cache all in place.
        before.push_back(tree_of(dir));
        const auto archive = h.root() / cases[i].name;
        cases[i].archive.write(archive);
        calls.push_back(install(archive.string(), dir.string()));
    }
    auto r = run_ipc(h, in_turn(calls));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(r.answer("silent_install_node", i)["ok"],
                  (json{{"success", false}, {"path", ""}, {"error", "Extraction succeeded but node binary not found"}}))
            << cases[i].name << ": " << r.answer("silent_install_node", i);
        EXPECT_EQ(tree_of(h.root() / ("tools" + std::to_string(i))), before[i]) << cases[i].name;
    }
}

// A link made early can lead out once a later entry is in place ("l" -> "x/.." with "x" -> ".");
// the entry through it fails, and nothing of the failed archive stays, link included.
TEST(InstallNodeIpc, FailedArchiveLeavesTheInstallFolderAsItWas) {
    TempHome h;
    std::vector<json> calls;
    std::vector<stdfs::path> dirs;
    for (auto kind : {ArchiveBuilder::Kind::tar_gz, ArchiveBuilder::Kind::zip}) {
        const bool zip = kind == ArchiveBuilder::Kind::zip;
        const auto a = h.root() / (zip ? "climb.zip" : "climb.tar.gz");
        // Entry order is the point. While "x" is missing, "l" leads nowhere; once "x" points to
        // ".", "l" resolves to "./..", the parent of the install folder, and "l/t" would land
        // beside it.
        ArchiveBuilder(kind).symlink("l", "x/..").symlink("x", ".").file("l/t", "t").write(a);
        dirs.push_back(h.root() / (zip ? "zip" : "tar"));
        make_dist(dirs.back() / "node-v1");
        calls.push_back(install(a.string(), dirs.back().string()));
    }
    // Bounded: far more than the bound once unpacked, a few kilobytes packed.
    const auto bomb = h.root() / "bomb.tar.gz";
    // 4 << 20 is 4194304 bytes of zeros, four times the bound of 1048576 set below. bin/node comes
    // first, so "new" is unpacked before the bound is hit and has to be undone.
    ArchiveBuilder(ArchiveBuilder::Kind::tar_gz)
        .file("node-v1/bin/node", "new", 0755)
        .file("node-v1/lib/zeros", std::string(4 << 20, '\0'))
        .write(bomb);
    dirs.push_back(h.root() / "bomb");
    make_dist(dirs.back() / "node-v1");
    calls.push_back(install(bomb.string(), dirs.back().string()));
    // Applies to the whole run, so the other three archives must stay below it to fail for their
    // own reasons.
    h.vars["VOSTRELK_NODE_UNPACK_MAX_BYTES"] = "1048576";
    // Within every byte bound, but a thousand times its own size once unpacked.
    const auto ratio_bomb = h.root() / "ratio.zip";
    // 768 << 10 is 786432 bytes: under the bound of 1048576, but over the 262144 set below, from
    // which the ratio counts.
    ArchiveBuilder(ArchiveBuilder::Kind::zip)
        .file("node-v1/bin/node", "new", 0755)
        .file("node-v1/lib/zeros", std::string(768 << 10, '\0'))
        .write(ratio_bomb);
    dirs.push_back(h.root() / "ratio");
    make_dist(dirs.back() / "node-v1");
    calls.push_back(install(ratio_bomb.string(), dirs.back().string()));
    h.vars["VOSTRELK_NODE_UNPACK_RATIO_FROM_BYTES"] = "262144";

    auto r = run_ipc(h, in_turn(calls));
    // Same order as dirs and calls: climbing tar.gz, climbing zip, size, ratio. An entry added to
    // one list needs its partner in the others.
    const std::vector<std::string> errors = {
        "Failed to extract tar.gz: trying to unpack outside of destination path: " + stdfs::canonical(dirs[0]).string(),
        "Failed to extract zip: trying to unpack outside of destination path: " + stdfs::canonical(dirs[1]).string(),
        "Failed to extract tar.gz: 解压后的内容超过上限 (1048576 字节)",
        "Failed to extract zip: 解压后的内容超过压缩包大小的 100 倍",
    };
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        EXPECT_EQ(r.answer("silent_install_node", i).value("err", ""), errors[i]) << r.answer("silent_install_node", i);
        std::vector<std::string> names;
        for (const auto& e : stdfs::directory_iterator(dirs[i])) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{"node-v1"})) << dirs[i];
        // The last two archives bring their own node-v1/bin/node with "new", so reading "old" here
        // shows that the earlier file was kept or put back, not merely that some file exists.
        std::ifstream in(dirs[i] / "node-v1/bin/node");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    }
}

}  // namespace
