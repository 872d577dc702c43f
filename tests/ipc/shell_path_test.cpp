// PATH registration, the launcher shim, the start-up file clean-up and Terminal through
// ipc-runner, with exact file texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "core/process.h"
#include "fake_tool.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using testing_support::call;
using testing_support::FakeTool;
using testing_support::run_ipc;
using testing_support::TempHome;

namespace {

// Gives the exact text that registration appends: an empty line, the marker, then the export line.
// dir goes in unescaped, so this fits only folders without characters that are special inside
// double quotes; the test with such a folder spells its line out by hand.
std::string block(const std::string& dir) {
    return "\n# Added by Vostrelk deployment tool\nexport PATH=\"" + dir + ":$PATH\"\n";
}

// Returns the whole answer, so callers read either "ok" or "err". Each use is a run_ipc of its
// own, so a second use must learn from the start-up file that the folder is already registered.
json ensure(const TempHome& h, const std::string& dir) {
    return run_ipc(h, {call("ensure_path_env", {{"dir", dir}})}).answer("ensure_path_env");
}

TEST(PathEnvIpc, StartUpFileFollowsShellAndIsWrittenOnce) {
    struct Case {
        // nullopt leaves SHELL out of h.vars, which is a different case from a shell with an
        // unknown name; both end at .bashrc.
        std::optional<std::string> shell;
        std::string rc;
    };
    // Just the last part of the shell's path counts: both zsh paths lead to .zshrc, while bash,
    // fish and no shell at all lead to .bashrc.
    for (const auto& c : std::vector<Case>{{"/bin/zsh", ".zshrc"},
                                           {"/opt/homebrew/bin/zsh", ".zshrc"},
                                           {"/bin/bash", ".bashrc"},
                                           {"/usr/local/bin/fish", ".bashrc"},
                                           {std::nullopt, ".bashrc"}}) {
        // A fresh home for each case, so the start-up file begins absent and no earlier case's
        // line can count as present.
        TempHome h;
        if (c.shell) h.vars["SHELL"] = *c.shell;
        const auto dir = h.root() / "bin";
        stdfs::create_directories(dir);
        EXPECT_EQ(ensure(h, dir.string())["ok"], true) << c.rc;
        EXPECT_EQ(h.read(c.rc), block(dir.string())) << c.shell.value_or("unset");
        // "ok" false means the folder was already registered, not that the call failed. The
        // unchanged text below proves that no second block was added.
        EXPECT_EQ(ensure(h, dir.string())["ok"], false);
        EXPECT_EQ(h.read(c.rc), block(dir.string()));
    }
}

TEST(PathEnvIpc, PresenceIsAWholeElementAndDirsAreCanonicalAndEscaped) {
    TempHome h;
    h.vars["SHELL"] = "/bin/zsh";
    // The path of a is a prefix of the path of ab, so a plain text search for a would also hit
    // inside ab.
    const auto a = h.root() / "opt/a", ab = h.root() / "opt/ab";
    stdfs::create_directories(a);
    stdfs::create_directories(ab);
    // Two near misses for opt/a: it begins the exported opt/ab, and it begins opt/a-old in a
    // comment. Neither is a whole PATH element equal to opt/a.
    const std::string before = "export PATH=\"" + ab.string() + ":$PATH\"\n# see " + h.root().string() + "/opt/a-old\n";
    h.write(".zshrc", before);
    ::chmod((h.home() / ".zshrc").c_str(), 0600);
    // "/opt/ab" in the file does not register "/opt/a".
    EXPECT_EQ(ensure(h, a.string())["ok"], true);
    // The old text stays byte for byte and the block follows it. before ends with a newline, so
    // the block's own leading newline shows as an empty line.
    EXPECT_EQ(h.read(".zshrc"), before + block(a.string()));
    struct stat st {};
    ::stat((h.home() / ".zshrc").c_str(), &st);
    // The mask drops the file type bits. The start-up file was set to 0600 before the call, and
    // adding the block must not open it to other users.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The user's own export line registers ab although no marker stands above it, so presence is
    // decided by the export line and not by the marker.
    EXPECT_EQ(ensure(h, ab.string())["ok"], false);

    // Through a link and "..": the canonical form is written.
    stdfs::create_directory_symlink(a, h.root() / "link");
    // link leads to opt/a, ".." from there is opt, and the final a gives opt/a, which is
    // registered by now. Folding the text alone would give a folder a directly under the root,
    // which does not exist.
    EXPECT_EQ(ensure(h, (h.root() / "link/../a").string())["ok"], false);
    // Both the double quote and the dollar sign keep a meaning inside a double-quoted shell
    // string, so each must get a backslash in the export line.
    const auto weird = h.root() / "we\"ird$dir";
    stdfs::create_directories(weird);
    EXPECT_EQ(ensure(h, weird.string())["ok"], true);
    EXPECT_NE(h.read(".zshrc").find("export PATH=\"" + h.root().string() + "/we\\\"ird\\$dir:$PATH\"\n"),
              std::string::npos);
    // The presence check has to recognise the escaped line as this folder; comparing the raw path
    // with the file's text would add a second block.
    EXPECT_EQ(ensure(h, weird.string())["ok"], false);

    // A plain file at the path is refused like a missing folder. The temporary stream closes at
    // the end of this statement, so the file is complete before the call.
    std::ofstream(h.root() / "file") << "x";
    EXPECT_EQ(ensure(h, (h.root() / "file").string())["err"], "Directory not found: " + (h.root() / "file").string());
}

TEST(PathEnvIpc, LinkedStartUpFileStaysALinkAndAppPathGainsTheDir) {
    TempHome h;
    const auto dotfiles = h.root() / "dotfiles/bashrc";
    h.write(dotfiles, "alias ll='ls -l'\n");
    // SHELL is not set in this test, so .bashrc is the file to change. Writing a new file over
    // that name would replace the link and leave the dotfiles copy without the block.
    stdfs::create_symlink(dotfiles, h.home() / ".bashrc");
    const auto dir = h.root() / "tools-bin";
    stdfs::create_directories(dir);
    // No start-up file is read between the two calls, so check_dependency can report 9.1.0 only if
    // the running app's own PATH gained this folder.
    std::ofstream(dir / "git") << "#!/bin/sh\necho 'git version 9.1.0'\n";
    stdfs::permissions(dir / "git", stdfs::perms::owner_all);
    auto r = run_ipc(h, {call("ensure_path_env", {{"dir", dir.string()}}),
                         {{"wait", true}},
                         call("check_dependency", {{"name", "git"}})});
    EXPECT_EQ(r.answer("ensure_path_env")["ok"], true);
    EXPECT_TRUE(stdfs::is_symlink(h.home() / ".bashrc"));
    EXPECT_EQ(h.read(dotfiles), "alias ll='ls -l'\n" + block(dir.string()));
    EXPECT_EQ(r.answer("check_dependency")["ok"]["version"], "9.1.0");
    auto ev = r.events("deploy:log").back();
    // The log line comes with a translation key and its parameters. The profile is given as the
    // bare file name, while dir is the full path.
    EXPECT_EQ(ev, (json{{"line", "已将 " + dir.string() + " 添加到 .bashrc ✅"},
                        {"i18n_key", "install.path_added_unix"},
                        {"i18n_params", {{"dir", dir.string()}, {"profile", ".bashrc"}}}}));
}

TEST(ShellIntegrationIpc, ShimBesideDeployedNodeRunsTheTool) {
    TempHome h;
    h.vars["SHELL"] = "/bin/zsh";
    FakeTool tool(h);
    tool.deploy();
    // With node deployed, the shim goes into node's own bin folder. The tests that deploy the tool
    // alone find it in the root's bin folder instead.
    const auto bin = tool.default_root() / "tools/node-v22.14.0-darwin-x64/bin";
    const auto entry = tool.default_root() / "tools/vostrelk/node_modules/vostrelk/vostrelk.mjs";
    // Enabling twice must end as enabling once does: the whole .zshrc is compared with a single
    // block further down.
    auto r = run_ipc(h, {call("setup_shell_integration", {{"enable", true}}),
                         {{"wait", true}},
                         call("setup_shell_integration", {{"enable", true}}),
                         {{"wait", true}},
                         call("get_shell_integration_status")});
    EXPECT_TRUE(r.answer("setup_shell_integration")["ok"].is_null());
    EXPECT_TRUE(r.answer("setup_shell_integration", 1)["ok"].is_null());
    EXPECT_EQ(r.answer("get_shell_integration_status")["ok"].dump(), R"({"path_registered":true,"shim_exists":true})");
    // The shim finds node beside itself through $0, so it works without PATH, while the entry
    // script is an absolute path. "$@" in quotes hands each argument on unsplit.
    EXPECT_EQ(h.read(bin / "vostrelk"),
              "#!/bin/sh\nexec \"$(dirname \"$0\")/node\" --disable-warning=ExperimentalWarning \"" + entry.string() +
                  "\" \"$@\"\n");
    EXPECT_EQ(h.read(".zshrc"), block(bin.string()));
    EXPECT_EQ(stdfs::status(bin / "vostrelk").permissions() & stdfs::perms::all, static_cast<stdfs::perms>(0755));
    // Runs the written shim for real, which shows that its mode, the node next to it and the entry
    // path fit together, beyond the text comparison above.
    vk::proc::Spec s;
    s.argv = {(bin / "vostrelk").string(), "--version"};
    s.env = h.env();
    auto out = vk::proc::run(s);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->out, "2026.1.15\n");
}

TEST(ShellIntegrationIpc, DisableCleansEveryStartUpFile) {
    TempHome h;
    FakeTool tool(h);
    tool.deploy_tool();
    const std::string bin = (tool.default_root() / "bin").string();
    // Kept without a line end, so that the files below can surround it with blanks, CRLF or the
    // end of the file.
    const std::string m = "# Added by Vostrelk deployment tool";
    // The block brings its own empty line, and cleaning must take that too: just "alias a=b\n" may
    // remain.
    h.write(".zshrc", "alias a=b\n" + block(bin));
    // Covers CRLF ends, a marker with blanks around it, a marker above another folder's export,
    // and a marker as last line without a newline. All three markers and the bin export go, /other
    // stays, and the result has plain newlines: x, the /other line, y.
    h.write(".bashrc", "x\r\n  " + m + " \r\nexport PATH=\"/other:$PATH\"\r\n" + m + "\r\nexport PATH=\"" + bin +
                           ":$PATH\"\r\ny\r\n" + m);
    h.write(".bash_profile", m + "\nexport PATH=\"" + bin + "-old:$PATH\"\n");
    auto r = run_ipc(h, {call("setup_shell_integration", {{"enable", true}}),
                         {{"wait", true}},
                         call("setup_shell_integration", {{"enable", false}}),
                         {{"wait", true}},
                         call("get_shell_integration_status"),
                         {{"wait", true}},
                         call("setup_shell_integration", {{"enable", false}})});
    EXPECT_TRUE(r.answer("setup_shell_integration", 1)["ok"].is_null())
        << r.answer("setup_shell_integration", 1).dump();
    // Disabling again, with neither shim nor export line left, is a success and not an error.
    EXPECT_TRUE(r.answer("setup_shell_integration", 2)["ok"].is_null());
    EXPECT_EQ(h.read(".zshrc"), "alias a=b\n");
    EXPECT_EQ(h.read(".bashrc"), "x\nexport PATH=\"/other:$PATH\"\ny");
    // Another folder's export line stays even though it begins with the shim folder's text.
    EXPECT_EQ(h.read(".bash_profile"), "export PATH=\"" + bin + "-old:$PATH\"\n");
    EXPECT_FALSE(stdfs::exists(tool.default_root() / "bin/vostrelk"));
    EXPECT_EQ(r.answer("get_shell_integration_status")["ok"].dump(),
              R"({"path_registered":false,"shim_exists":false})");
}

TEST(ShellIntegrationIpc, NothingDeployed) {
    TempHome h;
    const std::string none = "找不到安装目录，请确认 Vostrelk 已完成部署";
    auto r =
        run_ipc(h, {call("setup_shell_integration", {{"enable", true}}), call("open_terminal"),
                    call("open_terminal_with_command", {{"command", "ls"}}), call("get_shell_integration_status")});
    EXPECT_EQ(r.answer("open_terminal")["err"], none);
    EXPECT_EQ(r.answer("open_terminal_with_command")["err"], none);
    // The status command answers with two false values where the Terminal commands report an
    // error, so a caller can ask for it before any deployment.
    EXPECT_EQ(r.answer("get_shell_integration_status")["ok"].dump(),
              R"({"path_registered":false,"shim_exists":false})");
    // Only the tools folder: the entry script is missing, so the shim cannot be written.
    stdfs::create_directories(h.home() / "revirizirer/tools");
    // With the tools folder present the installation folder is found, so the error moves on to the
    // missing entry script.
    auto r2 = run_ipc(h, {call("setup_shell_integration", {{"enable", true}})});
    EXPECT_EQ(r2.answer("setup_shell_integration")["err"], "找不到 vostrelk.mjs，请确认 Vostrelk 已完成部署");
}

// Polls for up to 200 times 25 ms, about 5 seconds, because osascript may still be running when
// the call has returned. "end tell" closes the script, so its presence means the text was recorded
// to the end. A timeout gives an empty string, which the caller's first ASSERT reports.
std::string wait_for_osascript(const TempHome& h) {
    for (int i = 0; i < 200; ++i) {
        std::string calls = h.read(h.tools_dir() / "calls");
        if (calls.find("end tell") != std::string::npos) return calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {};
}

TEST(ShellIntegrationIpc, TerminalScriptInAPrivateFolderAndAppleScriptQuoting) {
    TempHome h;
    FakeTool tool(h);
    tool.deploy_tool();
    h.fake_tool("osascript", "");
    // The quote in the folder name has to pass two layers: single quotes for the shell's source
    // command, inside a double-quoted AppleScript string.
    const auto tmp = h.root() / "t'mp";
    stdfs::create_directories(tmp);
    h.vars["TMPDIR"] = tmp.string();
    // The double quotes and $HOME must land in the script file unchanged; the shell in Terminal is
    // the one to interpret them.
    const std::string cmd = "vostrelk channels login --channel \"x y\" $HOME";
    auto r = run_ipc(h, {call("open_terminal_with_command", {{"command", cmd}})});
    EXPECT_TRUE(r.answer("open_terminal_with_command")["ok"].is_null())
        << r.answer("open_terminal_with_command").dump();
    const std::string calls = wait_for_osascript(h);
    const std::string head = "osascript -e tell application \"Terminal\"\n    activate\n    do script \"source '";
    // rfind with position 0 tests for a prefix. Head and tail are asserted, not just expected,
    // because the cut below relies on their lengths.
    ASSERT_EQ(calls.rfind(head, 0), 0u) << calls;
    const std::string tail = "'\"\nend tell\n";
    ASSERT_EQ(calls.substr(calls.size() - tail.size()), tail);
    std::string quoted = calls.substr(head.size(), calls.size() - head.size() - tail.size());
    // The single quote of the folder is written as '\'' and the backslash doubled for AppleScript.
    const auto q = quoted.find("'\\\\''");
    ASSERT_NE(q, std::string::npos) << quoted;
    std::string script = quoted.substr(0, q) + "'" + quoted.substr(q + 5);
    const auto folder = stdfs::path(script).parent_path();
    EXPECT_EQ(folder.parent_path(), tmp);
    EXPECT_EQ(stdfs::path(script).filename(), "vostrelk_terminal_cmd.sh");
    // Owner-only rights on the folder keep other users from reading or swapping the script before
    // Terminal sources it.
    EXPECT_EQ(stdfs::status(folder).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
    const std::string shim_dir = (tool.default_root() / "bin").string();
    const std::string text = h.read(script);
    // The shim folder comes first in PATH, so the vostrelk in the command resolves to this
    // installation ahead of another one.
    EXPECT_EQ(text.rfind("export PATH=\"" + shim_dir + ":", 0), 0u) << text;
    EXPECT_NE(text.find("\"\ncd \"" + tool.default_root().string() + "\"\n" + cmd + "\n"), std::string::npos) << text;
    EXPECT_TRUE(stdfs::exists(tool.default_root() / "bin/vostrelk"));  // made first since it was missing
}

// Terminal reads its script after the call returns, so each call sweeps the folders that
// earlier calls left, once they are old: only this user's real folders of that name.
TEST(ShellIntegrationIpc, OldTerminalScriptFoldersAreSwept) {
    TempHome h;
    FakeTool tool(h);
    tool.deploy_tool();
    h.fake_tool("osascript", "");
    const auto tmp = h.root() / "tmp";
    // The test fixes only that an hour counts as old and a folder just made does not; the exact
    // limit is left open.
    const auto old = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
    // The time is set last, since creating the script inside the folder would renew the folder's
    // modification time.
    auto folder = [&](const std::string& name, bool aged) {
        stdfs::create_directories(tmp / name);
        h.write(tmp / name / "vostrelk_terminal.sh", "x");
        if (aged) stdfs::last_write_time(tmp / name, old);
        return tmp / name;
    };
    const auto swept = folder("vostrelk-terminal-AAAAAA", true);
    const auto recent = folder("vostrelk-terminal-BBBBBB", false);
    // Old, but with two characters after the prefix where the swept folder has six, so the name
    // does not match and the folder stays.
    const auto other_name = folder("vostrelk-terminal-CC", true);
    const auto outside = folder("elsewhere", true);
    // The link's name matches and its target is old. Following it would delete files outside the
    // scheme, so both the link and the target's script are checked below.
    stdfs::create_directory_symlink(outside, tmp / "vostrelk-terminal-DDDDDD");
    std::optional<stdfs::path> foreign;
    // Giving a folder to another user needs root, so for other users this case is skipped and
    // foreign stays empty.
    if (::geteuid() == 0) {
        foreign = folder("vostrelk-terminal-EEEEEE", false);
        ASSERT_EQ(::chown(foreign->c_str(), 65534, 65534), 0);
        stdfs::last_write_time(*foreign, old);
    }
    auto r = run_ipc(h, {call("open_terminal")});
    EXPECT_TRUE(r.answer("open_terminal")["ok"].is_null()) << r.answer("open_terminal").dump();
    EXPECT_FALSE(stdfs::exists(swept));
    for (const auto& kept : {recent, other_name, outside / "vostrelk_terminal.sh"})
        EXPECT_TRUE(stdfs::exists(kept)) << kept;
    EXPECT_TRUE(stdfs::is_symlink(tmp / "vostrelk-terminal-DDDDDD"));
    if (foreign) {
        EXPECT_TRUE(stdfs::exists(*foreign));
    }
    int fresh = 0;
    // Counts the folders with a script that are neither links nor one of the folders set up above.
    // An empty foreign differs from every path, so the last comparison also holds without root.
    for (const auto& e : stdfs::directory_iterator(tmp))
        fresh += stdfs::exists(stdfs::symlink_status(e.path() / "vostrelk_terminal.sh")) &&
                 !stdfs::is_symlink(e.path()) && e.path() != recent && e.path() != other_name && e.path() != outside &&
                 e.path() != foreign;
    EXPECT_EQ(fresh, 1);  // this call's own script stays for Terminal
}

}  // namespace
