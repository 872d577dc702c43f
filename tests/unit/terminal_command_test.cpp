/*
 * Checks how the command that opens a terminal is built and that a shell can really run it. Each
 * test gives terminal_command a search folder made by tool_dir, and whether that folder holds
 * osascript decides which argument list comes back. The second test also runs the shell part of
 * that list on a written script and reads from a marker file which folder the command ran in.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/shell_integration/shell_integration.h"
#include "core/process.h"
#include "test_home.h"

namespace si = commands::shell_integration;
namespace stdfs = std::filesystem;
using testing_support::TempHome;

namespace {
stdfs::path tool_dir(const TempHome& h, const std::string& name, bool with_osascript) {
    auto dir = h.root() / name;
    stdfs::create_directories(dir);
    if (with_osascript) {
        std::ofstream(dir / "osascript") << "#!/bin/sh\n";
        // A file made by ofstream has no execute bit, so it is set here to let the stub pass for a
        // program.
        stdfs::permissions(dir / "osascript", stdfs::perms::owner_all);
    }
    return dir;
}
}  // namespace

TEST(TerminalCommand, AppleScriptWhereOsascriptIsFoundElseTheTerminalEmulator) {
    TempHome h;
    const std::string script = "/tmp/vostrelk-terminal-AB/vostrelk_terminal_cmd.sh";
    auto mac = si::terminal_command(script, tool_dir(h, "mac", true).string());
    ASSERT_EQ(mac.size(), 3u);
    EXPECT_EQ(mac[0], "osascript");
    EXPECT_EQ(mac[2], si::applescript_text(script));

    auto linux_form = si::terminal_command(script, tool_dir(h, "linux", false).string());
    ASSERT_EQ(linux_form.size(), 5u);
    EXPECT_EQ(linux_form[0], "x-terminal-emulator");
    EXPECT_EQ(linux_form[1], "-e");
    EXPECT_EQ(linux_form[2], "/bin/sh");
    EXPECT_EQ(linux_form[3], "-c");
}

// The emulator's shell must read a script whose folder has a quote in its name, run its command
// in its folder and only then hand over to the user's shell.
TEST(TerminalCommand, TheEmulatorShellSourcesTheScriptWithAQuoteInItsPath) {
    TempHome h;
    const auto dir = h.root() / "it's here";
    stdfs::create_directories(dir);
    const auto marker = h.root() / "marker";
    std::string cmd = "pwd > '" + marker.string() + "'";
    std::string text = si::terminal_script_text("/usr/bin:/bin", h.home().string(), &cmd);
    std::ofstream(dir / "vostrelk_terminal_cmd.sh") << text;
    auto argv = si::terminal_command((dir / "vostrelk_terminal_cmd.sh").string(), tool_dir(h, "linux", false).string());
    vk::proc::Spec s;
    // Skipping two arguments drops "x-terminal-emulator" and "-e", so no emulator or display is
    // needed.
    s.argv = {argv.begin() + 2, argv.end()};  // what the emulator runs
    // /bin/true stands in for the user's shell and exits at once with 0, where an interactive
    // shell could wait for input.
    s.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "SHELL=/bin/true"};
    s.timeout = std::chrono::seconds(10);
    auto r = vk::proc::run(s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->code, 0) << r->err;
    std::ifstream in(marker);
    std::string where;
    std::getline(in, where);
    EXPECT_EQ(where, h.home().string());
}
