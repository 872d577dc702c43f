/*
 * Writes a small launcher script, puts its folder on the user's PATH or takes it off again, and
 * opens a terminal with that PATH set. The folder comes from resolve_shim_dir, whose pair also
 * says whether the launcher starts the node beside it. Enabling writes the launcher before it
 * registers the folder; disabling deletes the launcher before it cleans the start-up files, and
 * both stop at the first error. Opening a terminal runs through prepare_terminal, a script in a
 * private folder and a detached process that sources it.
 */
#include "commands/shell_integration/shell_integration.h"

#include <chrono>
#include <cstdlib>

#include "commands/events.h"
#include "commands/install/npm.h"
#include "commands/install/path_env.h"
#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/discovery.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/private_script.h"
#include "core/process.h"
#include "core/text.h"
#include "platform/system.h"

namespace commands::shell_integration {

namespace {

namespace discovery = commands::vostrelk_sdk::discovery;
namespace ins = commands::install;

constexpr const char* kNoDeployment = "找不到安装目录，请确认 Vostrelk 已完成部署";
constexpr const char* kTerminalFolder = "vostrelk-terminal";
// The desktop's chosen terminal emulator (Debian's alternatives link); it runs "-e PROGRAM ARGS...".
constexpr const char* kTerminalEmulator = "x-terminal-emulator";
// Must stay well above the time a terminal needs to start and read its script, or the sweep of a
// later request could delete a script still waiting to be sourced.
constexpr auto kTerminalScriptAge = std::chrono::minutes(10);

auto logger() { return vk::log::get("vostrelk_app_lib::commands::shell_integration"); }

// Inside single quotes the shell treats nothing as special but the quote itself, so each quote
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string single_quoted(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Tries the parent of the tools folder, then the home folder, then /tmp, so the script's cd line
// is never left without a target.
std::string terminal_dir() {
    if (auto tools = commands::vostrelk_sdk::config::get_tools_dir(); tools && tools->has_parent_path())
        return tools->parent_path().string();
    if (auto home = vk::fs::home_only()) return *home;
    return "/tmp";
}

// A null command means a plain terminal. Success says only that the process was started, not that
// the terminal read the script or that the command worked.
vk::status open_with_script(const std::string& path, const std::string* command) {
    // Terminal sources the script some time after we return, so it cannot go with this
    // call; earlier calls' folders, long since read, are swept instead.
    vk::sweep_private_scripts(kTerminalFolder, kTerminalScriptAge);
    const std::string name = command ? "vostrelk_terminal_cmd.sh" : "vostrelk_terminal.sh";
    auto script =
        vk::PrivateScript::write(kTerminalFolder, name, terminal_script_text(path, terminal_dir(), command), 0600);
    if (!script) return vk::fail("写入临时脚本失败: " + script.error());
    vk::proc::Spec s;
    // keep() leaves the file on disk past this scope, since the terminal has yet to read it. The
    // lookup of osascript uses this process's effective path, not the `path` written into the
    // script.
    s.argv = terminal_command(std::move(*script).keep().string(), vk::proc::effective_path());
    auto pid = vk::proc::spawn_detached(s);
    if (!pid) return vk::fail("无法打开终端: " + pid.error());
    return {};
}

}  // namespace

// The result is an argument vector, so only the text after "-c" is parsed by a shell, and that is
// why script_path is quoted there. The script is sourced with "." rather than run, so its PATH and
// folder carry over to the interactive shell that replaces the first one.
std::vector<std::string> terminal_command(const std::string& script_path, const std::string& path_value) {
    const auto& t = platform::tools();
    if (vk::proc::which(t.osascript, path_value)) return {t.osascript, "-e", applescript_text(script_path)};
    // The emulator runs one program: a shell that reads the script (PATH, folder, command) and then
    // stays as the user's interactive shell, as Terminal does after "do script".
    return {kTerminalEmulator, "-e", t.shell, "-c",
            ". " + single_quoted(script_path) + "; exec \"${SHELL:-/bin/sh}\" -i"};
}

namespace {

// The shim folder comes first, so its vostrelk wins over another of the same name further along
// PATH.
std::string path_with_shim(const stdfs::path& dir) { return dir.string() + ":" + vk::proc::effective_path(); }

}  // namespace

json ShellIntegrationStatus::to_json() const {
    return json{{"path_registered", path_registered}, {"shim_exists", shim_exists}};
}

// With node_beside the launcher finds node through its own $0 each time it runs; otherwise PATH
// decides. exec replaces the shell, so node's exit status and signals need no forwarding, and "$@"
// keeps arguments with blanks whole.
std::string shim_text(const std::string& entry, bool node_beside) {
    const std::string node = node_beside ? "\"$(dirname \"$0\")/node\"" : "node";
    return "#!/bin/sh\nexec " + node + " --disable-warning=ExperimentalWarning \"" + ins::escape_double_quoted(entry) +
           "\" \"$@\"\n";
}

// path and dir are escaped for double quotes, but command goes in untouched because it is itself a
// shell line: the caller does any quoting inside it. There is no "#!" line since the text is meant
// to be sourced; run as a program, its export and cd would be lost when it ends.
std::string terminal_script_text(const std::string& path, const std::string& dir, const std::string* command) {
    std::string s =
        "export PATH=\"" + ins::escape_double_quoted(path) + "\"\ncd \"" + ins::escape_double_quoted(dir) + "\"\n";
    if (command) s += *command + "\n";
    return s;
}

// The path is quoted twice: for the shell that runs "source", then for the AppleScript literal
// around it. The order matters, as the second pass must also escape backslashes added by the
// first: /tmp/it's.sh becomes '/tmp/it'\''s.sh' and then '/tmp/it'\\''s.sh'.
std::string applescript_text(const std::string& script_path) {
    std::string source = "source " + single_quoted(script_path);
    std::string lit;
    for (char c : source) {
        if (c == '\\' || c == '"') lit += '\\';
        lit += c;
    }
    return "tell application \"Terminal\"\n    activate\n    do script \"" + lit + "\"\nend tell";
}

// The entry script is looked up before the disk is touched, so without a deployment neither the
// folder nor the launcher is made. Mode 0755 lets the launcher be started by name.
vk::status create_vostrelk_shim(const stdfs::path& dir, bool node_beside) {
    auto entry = discovery::find_vostrelk_mjs();
    if (!entry) return vk::fail("找不到 vostrelk.mjs，请确认 Vostrelk 已完成部署");
    if (auto st = vk::fs::create_dirs(dir); !st) return vk::fail("创建脚本目录失败: " + st.error());
    auto st = vk::fs::write_atomic(dir / "vostrelk", shim_text(entry->string(), node_beside),
                                   {.mode = 0755, .force_mode = true});
    if (!st) return vk::fail("写入 vostrelk 脚本失败: " + st.error());
    return {};
}

vk::status remove_vostrelk_shim(const stdfs::path& dir) {
    const auto shim = dir / "vostrelk";
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present and gets removed. A launcher that is not there is a success, which lets the removal
    // be repeated.
    if (!stdfs::exists(stdfs::symlink_status(shim, ec))) return {};
    if (!stdfs::remove(shim, ec)) return vk::fail("删除 vostrelk 脚本失败: " + vk::fs::errno_text(ec.value()));
    return {};
}

// Reads only the start-up file that rc_file_name names, while clean_path_unix goes through three.
// A missing home, an unreadable file or invalid UTF-8 all answer false, not an error.
bool is_path_registered(const stdfs::path& dir) {
    auto home = vk::fs::home_only();
    if (!home) return false;
    auto text = vk::fs::read_file(stdfs::path(*home) / ins::rc_file_name());
    if (!text || !vk::text::is_valid_utf8(*text)) return false;
    return ins::text_names_dir(*text, dir.string());
}

// The files are handled in turn and the first error ends the call, so files rewritten before it
// stay rewritten. A file that does not exist is skipped.
vk::result<std::size_t> clean_path_unix(const stdfs::path& dir) {
    auto home = vk::fs::home_only();
    if (!home) return vk::fail("无法获取 HOME 目录");
    const std::string d = dir.string();
    std::size_t dropped_total = 0;
    for (const char* name : {".zshrc", ".bashrc", ".bash_profile"}) {
        const auto rc = stdfs::path(*home) / name;
        auto text = vk::fs::read_file(rc);
        if (!text) {
            if (text.error().missing) continue;
            return vk::fail(std::string("读取 ") + name + " 失败: " + text.error().message);
        }
        if (!vk::text::is_valid_utf8(*text))
            return vk::fail(std::string("读取 ") + name + " 失败: stream did not contain valid UTF-8");
        auto lines = vk::text::split_lines(*text);
        std::vector<std::string> kept;
        std::size_t dropped = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A marker line is dropped whatever follows it; the next line goes too only if it
            // names the folder. For the lines A, marker, PATH line for dir, B, the loop keeps A
            // and B and counts 2.
            if (vk::text::trim(lines[i]) != ins::kPathMarker) {
                kept.push_back(lines[i]);
                continue;
            }
            ++dropped;
            if (i + 1 < lines.size() && ins::line_names_dir(lines[i + 1], d)) {
                ++dropped;
                ++i;
            }
        }
        // With nothing dropped the file is not written at all.
        if (dropped == 0) continue;
        std::string out;
        for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "\n" : "") + kept[i];
        // Whether or not the split left empty strings at the end, a text that ended in a newline
        // ends in exactly one again, and one that did not gets none added.
        if (!text->empty() && text->back() == '\n') {
            while (!out.empty() && out.back() == '\n') out.pop_back();
            out += '\n';
        }
        if (auto st = ins::write_rc_file(rc, out); !st)
            return vk::fail(std::string("写入 ") + name + " 失败: " + st.error());
        dropped_total += dropped;
    }
    return dropped_total;
}

// Without a shim folder both flags keep their default of false, so the caller sees "not set up"
// rather than an error.
ShellIntegrationStatus get_shell_integration_status() {
    auto shim = discovery::resolve_shim_dir();
    if (!shim) return {};
    return {is_path_registered(shim->first), vk::path_exists(shim->first / "vostrelk")};
}

vk::status setup_shell_integration(desktop::AppHandle& app, bool enable) {
    auto shim = discovery::resolve_shim_dir();
    if (!shim) return vk::fail(kNoDeployment);
    const auto& [dir, beside] = *shim;
    if (enable) {
        if (auto st = create_vostrelk_shim(dir, beside); !st) return st;
        // Each event goes out as soon as its own step is done. If the PATH step then fails, this
        // one has already been sent and the launcher stays in place.
        emit_i18n_log(app, "shell.shim_created");
        if (auto r = ins::ensure_path_env(app, dir.string()); !r) return vk::fail("PATH 注册失败: " + r.error());
        return {};
    }
    if (auto st = remove_vostrelk_shim(dir); !st) return st;
    emit_i18n_log(app, "shell.shim_removed");
    if (auto r = clean_path_unix(dir); !r) return vk::fail(r.error());
    emit_i18n_log(app, "shell.path_removed");
    return {};
}

vk::status open_system_terminal(const std::string& path) { return open_with_script(path, nullptr); }

vk::status open_system_terminal_with_command(const std::string& path, const std::string& command) {
    return open_with_script(path, &command);
}

namespace {
// Gives the PATH for the new terminal. Only a missing shim folder is an error: a launcher that
// cannot be written is logged, as a terminal is still of use without it. A launcher that already
// exists is not rewritten.
vk::result<std::string> prepare_terminal() {
    auto shim = discovery::resolve_shim_dir();
    if (!shim) return vk::fail(kNoDeployment);
    if (!vk::path_exists(shim->first / "vostrelk")) {
        if (auto st = create_vostrelk_shim(shim->first, shim->second); !st)
            logger()->warn("[shell] 生成 vostrelk 启动脚本失败（继续打开终端）: {}", st.error());
    }
    return path_with_shim(shim->first);
}
}  // namespace

vk::status open_terminal() {
    auto path = prepare_terminal();
    if (!path) return vk::fail(path.error());
    return open_system_terminal(*path);
}

// The command runs after the script has set PATH, so it can call vostrelk by its bare name.
vk::status open_terminal_with_command(const std::string& command) {
    auto path = prepare_terminal();
    if (!path) return vk::fail(path.error());
    return open_system_terminal_with_command(*path, command);
}

}  // namespace commands::shell_integration
