/*
 * Uninstalls the tool from the user's account and reports progress to the page as it goes.
 * cleanup_vostrelk runs a fixed table of steps in order; the working steps return how many things
 * they removed or stopped and share one Remainder for what had to stay, which becomes the result's
 * error and JSON. The order matters: processes are stopped while the tool can still be asked about
 * its gateway, and npm is run from inside the install folder before that folder is deleted. A
 * step's failure does not end the run, and a final lookup for the tool keeps the run from claiming
 * completion too early.
 */
#include "commands/cleanup/cleanup.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <set>

#include "commands/cleanup/find_pid.h"
#include "commands/events.h"
#include "commands/install/npm.h"
#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/discovery.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/force_remove.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/process.h"
#include "core/text.h"
#include "platform/services.h"

namespace commands::cleanup {

namespace stdfs = std::filesystem;

using vk::fs::force_remove_dir_reporting;
using vk::fs::Leftover;
using vk::fs::remove_tree_reporting;

namespace {

using clock = std::chrono::steady_clock;

auto logger() { return vk::log::get("vostrelk_app_lib::commands::cleanup"); }

const std::string kRule(40, '=');

// None of the uninstall's children may hold it for ever.
constexpr auto kShortToolLimit = std::chrono::seconds(15);
constexpr auto kLaunchctlLimit = std::chrono::seconds(30);
// Applies to each npm call. One Node.js folder makes up to two of them, "root -g" and then
// "uninstall -g", so a hanging npm can take 240 seconds per folder.
constexpr auto kNpmLimit = std::chrono::seconds(120);

void i18n(desktop::AppHandle& app, commands::texts::Key key, std::optional<json> params = {}) {
    commands::emit_i18n_log(app, key, std::move(params));
}

// The log sets the findings of a step further in than the page does.
struct Indent {
    std::string_view extra;
};
constexpr Indent kDeeper{" "};

// The indent goes into the log line alone; key and params are passed on as they are, so the page
// can lay out the message itself.
void i18n(desktop::AppHandle& app, Indent indent, commands::texts::Key key, std::optional<json> params = {}) {
    // The text must be built before params is moved into the event below, since formatting
    // afterwards would read a moved-from value.
    const std::string line =
        std::string(indent.extra) + (params ? commands::texts::format(key, *params) : commands::texts::format(key));
    commands::emit_i18n_log_with_line(app, line, key, std::move(params));
}

// Nothing means the tool could not be run at all. A tool that ran and exited non-zero still yields
// its Output, so a caller that depends on the exit code must check success() itself.
std::optional<vk::proc::Output> run_tool(std::vector<std::string> argv, std::chrono::seconds limit,
                                         std::optional<std::string> input = std::nullopt) {
    vk::proc::Spec s;
    s.argv = std::move(argv);
    s.timeout = limit;
    s.stdin_data = std::move(input);
    auto r = vk::proc::run(s);
    if (!r) return std::nullopt;
    return *r;
}

// stat follows links, so a link whose target is gone counts as absent, as does a path that stat
// cannot reach.
bool path_present(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// lstat looks at the entry itself, so a dangling link still counts as present. That is the right
// question after a deletion, when even a leftover link means the name is still there.
bool entry_present(const stdfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::string lower(std::string_view s) { return vk::text::to_lower_ascii(vk::text::utf8_lossy(s)); }

std::string seconds(clock::time_point start) { return vostrelk_sdk::runner::seconds_since(start); }

// A step names at most this many entries it had to leave; a tree that cannot go may hold thousands.
constexpr std::size_t kNamedPerStep = 10;
// The answer's error names this many.
constexpr std::size_t kNamedInError = 5;

// Says what a step had to leave and adds it to the run's remainder.
void report_left(desktop::AppHandle& app, const std::vector<Leftover>& stayed, Remainder* left) {
    // The log and the remainder get every entry; only the messages to the page are capped.
    for (std::size_t i = 0; i < stayed.size(); ++i) {
        const auto& l = stayed[i];
        logger()->warn("[cleanup] 未能删除 {}: {}", l.path.string(), l.error);
        if (i < kNamedPerStep)
            i18n(app, kDeeper, "cleanup.left_behind", json{{"path", l.path.string()}, {"error", l.error}});
        // A step called on its own may pass no remainder; its leftovers are then only logged and
        // shown.
        if (left) left->push_back({l.path.string(), l.error});
    }
    // With 13 leftovers the page gets ten named entries and then one message with count 3.
    if (stayed.size() > kNamedPerStep) {
        const auto more = static_cast<std::uint32_t>(stayed.size() - kNamedPerStep);
        i18n(app, kDeeper, "cleanup.left_more", json{{"count", more}});
    }
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    auto h = vk::fs::home_dir();
    if (!h) return std::nullopt;
    return std::filesystem::path(*h);
}

std::optional<std::string> CleanupResult::error() const {
    if (remaining.empty()) return std::nullopt;
    // The heading gives the full number and the list stops at five: with 7 leftovers it says 7,
    // names five separated by "；" and ends by saying there are 2 more.
    std::string out = fmt::format("未能清理 {} 项：", remaining.size());
    for (std::size_t i = 0; i < remaining.size() && i < kNamedInError; ++i)
        out += fmt::format("{}{}（{}）", i ? "；" : "", remaining[i].what, remaining[i].error);
    if (remaining.size() > kNamedInError) out += fmt::format("；另有 {} 项", remaining.size() - kNamedInError);
    return out;
}

json CleanupResult::to_json() const {
    auto e = error();
    // The same entries as the error, each with the system's reason apart, so the page can put the
    // reason behind a disclosure; the count says how many stay in all.
    json named = json::array();
    for (std::size_t i = 0; i < remaining.size() && i < kNamedInError; ++i)
        named.push_back({{"what", remaining[i].what}, {"error", remaining[i].error}});
    // remaining_count is the full number while the array is cut: 7 leftovers give five entries and
    // a count of 7.
    return {{"success", success()},
            {"total_cleaned", total_cleaned},
            {"error", e ? json(*e) : json(nullptr)},
            {"remaining", std::move(named)},
            {"remaining_count", remaining.size()}};
}

std::uint32_t parse_uid(std::string_view id_output) {
    return vk::text::parse_decimal<std::uint32_t>(vk::text::trim_unicode(id_output)).value_or(kFallbackUid);
}

std::string launchd_target(std::uint32_t uid) { return "gui/" + std::to_string(uid) + "/" + kLaunchAgentLabel; }

// Nothing and an empty string mean different things to the caller: nothing says the crontab needs
// no change, an empty string says that every line was the tool's and an empty table is to be
// written. For a listing with one tool line and then "# note", dropped is 1 and the result is "#
// note" with its newline.
std::optional<std::string> crontab_without_tool(std::string_view listing, std::uint32_t& dropped) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < listing.size();) {
        auto nl = listing.find('\n', start);
        std::string_view l = listing.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Kept lines lose a carriage return here and are written back with a bare newline.
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.push_back(l);
        // This ends the loop on a last line without a newline. When the listing does end in one,
        // start reaches its size instead, so "a\nb\n" gives two lines and no empty third.
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    std::string kept;
    dropped = 0;
    for (auto l : lines) {
        // The whole line is searched in any ASCII letter case, so a comment line that mentions the
        // name is dropped and counted too.
        if (lower(l).find("vostrelk") != std::string::npos) {
            ++dropped;
            continue;
        }
        kept.append(l);
        kept.push_back('\n');
    }
    if (dropped == 0) return std::nullopt;
    return kept;
}

std::uint64_t dir_size(const stdfs::path& p) {
    std::error_code ec;
    stdfs::directory_iterator it(p, ec);
    if (ec) return 0;
    std::uint64_t total = 0;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        struct stat st {};
        // lstat keeps links from being followed below the folder, so a link to a parent cannot
        // cause endless recursion. An entry that vanished since it was listed is skipped.
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            total += dir_size(it->path());
        else
            total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

// Works from the most specific target to the broadest: the launchd agent, then the listener on the
// gateway port, then any Node.js running from the install folder. The count adds up the agent, its
// plist and the processes killed.
std::uint32_t stop_vostrelk_processes(desktop::AppHandle& app, Remainder* left) {
    std::uint32_t count = 0;
    const auto& tools = platform::service_tools();

    std::uint32_t uid = kFallbackUid;
    if (auto id = run_tool({tools.id, "-u"}, kShortToolLimit)) uid = parse_uid(vk::text::utf8_lossy(id->out));
    const std::string target = launchd_target(uid);

    i18n(app, "cleanup.launchagent_unloading", json{{"label", kLaunchAgentLabel}});
    // The agent is unloaded before any process is killed, because launchd can restart a job it is
    // set to keep alive.
    vk::proc::Spec boot;
    boot.argv = {tools.launchctl, "bootout", target};
    boot.timeout = kLaunchctlLimit;
    auto r = vk::proc::run(boot);
    if (!r) {
        logger()->warn("[cleanup] launchctl bootout 执行失败: {}", r.error());
    } else if (!r->success()) {
        // An agent that is not loaded also makes bootout exit non-zero, so this is logged as
        // information and does not count as a leftover.
        logger()->info("[cleanup] launchctl bootout {} — 非零退出: {}", target,
                       vk::text::trim_unicode(vk::text::utf8_lossy(r->err)));
    } else {
        i18n(app, kDeeper, "cleanup.launchagent_unloaded", json{{"label", kLaunchAgentLabel}});
        ++count;
    }

    if (auto home = home_dir()) {
        const stdfs::path plist = platform::launch_agents_dir(*home) / (std::string(kLaunchAgentLabel) + ".plist");
        if (path_present(plist)) {
            // With the plist left in place launchd could load the agent again at the next login,
            // so a failed deletion is reported as a leftover.
            if (::unlink(plist.c_str()) == 0) {
                i18n(app, kDeeper, "cleanup.launchagent_plist_removed", json{{"path", plist.string()}});
                ++count;
            } else {
                // errno is read before anything else is called, since logging could overwrite it.
                const std::string why = vk::fs::errno_text(errno);
                logger()->warn("[cleanup] 删除 plist 失败 {}: {}", plist.string(), why);
                report_left(app, {{plist, why}}, left);
            }
        }
    }

    std::set<std::uint32_t> killed;
    const std::uint16_t port = vostrelk_sdk::config::read_gateway_port();
    i18n(app, "cleanup.gateway_stopping", json{{"port", port}});
    // Another program on the port is named and left alone, also by the Node.js sweep below.
    std::set<std::uint32_t> spared;
    if (auto h = find_port_holder(port); h && !h->ours) {
        logger()->warn("[cleanup] 端口 {} 上的进程 {} 不是 Vostrelk Gateway，未终止", port, h->describe());
        i18n(app, "cleanup.gateway_not_ours", json{{"port", port}, {"holder", h->describe()}});
        // The pid is missing when the port accepts connections but the socket listing names no
        // process; there is then nothing to exclude from the sweep.
        if (h->pid) spared.insert(*h->pid);
    } else if (h) {
        // find_port_holder sets ours only after it has found a pid, so the optional holds a value
        // in this branch.
        const std::uint32_t pid = *h->pid;
        bool ok = false;
        if (platform::kill_process(pid)) {
            logger()->info("[cleanup] 已终止端口 {} 上的进程 PID={}", port, pid);
            ok = true;
        } else if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
            ok = true;
        }
        if (ok) {
            killed.insert(pid);
            i18n(app, kDeeper, "cleanup.gateway_killed", json{{"port", port}});
            ++count;
        }
    }

    std::uint32_t nodes = 0;
    for (const auto& p : platform::list_processes()) {
        // Skipping killed pids keeps the gateway from being counted twice if it is still in the
        // process list. A process without a known executable path cannot be tied to the install
        // folder, so it is left running.
        if (killed.count(p.pid) || spared.count(p.pid) || !p.exe) continue;
        const std::string name = lower(p.name);
        if (name != "node" && name != "node.exe") continue;
        const std::string exe = lower(*p.exe);
        // The process name alone would match the user's other Node.js programs; the executable's
        // path must also contain the install folder's name.
        if (exe.find("revirizirer") == std::string::npos) continue;
        if (platform::kill_process(p.pid)) {
            logger()->info("[cleanup] 已终止进程 PID={} ({})", p.pid, exe);
            killed.insert(p.pid);
            ++nodes;
        } else {
            logger()->warn("[cleanup] 终止进程 PID={} 失败", p.pid);
        }
    }
    if (nodes > 0) i18n(app, kDeeper, "cleanup.node_killed", json{{"count", nodes}});
    count += nodes;
    if (count == 0) i18n(app, kDeeper, "cleanup.no_process");
    return count;
}

// Where this Node.js's npm keeps its global packages: npm itself is asked, since the user's
// own configuration may move it; without an answer, npm's default below the Node.js folder.
static stdfs::path npm_global_root(const stdfs::path& node_dir, const std::optional<vk::proc::Spec>& npm) {
    const stdfs::path fallback = node_dir / "lib" / "node_modules";
    if (!npm) return fallback;
    auto cmd = *npm;
    cmd.argv.insert(cmd.argv.end(), {"root", "-g"});
    cmd.timeout = kNpmLimit;
    auto r = vk::proc::run(cmd);
    if (!r || !r->success()) return fallback;
    const std::string root(vk::text::trim(vk::text::utf8_lossy(r->out)));
    // The trim has already taken the final newline, so one found here means several lines, such as
    // a warning printed beside the path. Only a single absolute path is accepted; anything else
    // falls back to the default folder.
    if (root.empty() || root.find('\n') != std::string::npos || root.front() != '/') return fallback;
    return root;
}

// The remainder is unnamed because this step records no leftovers, but the parameter must stay for
// the function to fit the step table.
std::uint32_t uninstall_npm_global(desktop::AppHandle& app, Remainder*) {
    auto home = home_dir();
    if (!home) return 0;
    const stdfs::path tools = *home / "revirizirer" / "tools";
    std::error_code ec;
    stdfs::directory_iterator it(tools, ec);
    if (ec || !stdfs::is_directory(tools, ec)) {
        i18n(app, kDeeper, "cleanup.no_npm");
        return 0;
    }
    std::uint32_t count = 0;
    bool found = false;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = vk::text::utf8_lossy(it->path().filename().string());
        std::error_code e2;
        if (!vk::text::starts_with(name, "node-") || !stdfs::is_directory(it->path(), e2)) continue;
        auto cmd = install::npm_command(it->path() / "bin");
        // This works without npm too: the default folder is then checked, so a package that is
        // there is still reported as found before the missing npm is.
        const stdfs::path pkg = npm_global_root(it->path(), cmd) / "vostrelk";
        if (!path_present(pkg)) continue;
        i18n(app, kDeeper, "cleanup.npm_found", json{{"path", pkg.string()}});
        found = true;
        // The package lies inside the install root, which step 4 removes whole: an npm that
        // cannot run or fails here leaves nothing behind by itself.
        const auto not_run = [&](const std::string& why) {
            logger()->warn("[cleanup] npm uninstall -g 失败 {}: {}", pkg.string(), why);
            i18n(app, kDeeper, "cleanup.npm_not_uninstalled");
        };
        if (!cmd) {
            not_run("未找到该 Node.js 目录中的 node 或 npm");
            continue;
        }
        // npm_global_root added "root -g" to its own copy, so cmd still holds the bare npm command
        // here.
        cmd->argv.insert(cmd->argv.end(), {"uninstall", "-g", "vostrelk"});
        cmd->timeout = kNpmLimit;
        auto r = vk::proc::run(*cmd);
        // Only an uninstall that npm reports done is claimed and counted.
        if (r && r->success()) {
            i18n(app, kDeeper, "cleanup.npm_uninstalled");
            ++count;
        } else {
            not_run(r ? std::string(vk::text::trim_unicode(vk::text::utf8_lossy(r->err))) : r.error());
        }
    }
    if (!found) i18n(app, kDeeper, "cleanup.no_npm");
    return count;
}

std::uint32_t clean_config_dirs(desktop::AppHandle& app, Remainder* left) {
    auto home = home_dir();
    if (!home) return 0;
    std::uint32_t count = 0;
    bool any = false;
    for (const char* name : {".vostrelk", ".vostrelkrc", "vostrelktest"}) {
        const stdfs::path p = *home / name;
        if (!path_present(p)) continue;
        any = true;
        i18n(app, kDeeper, "cleanup.config_removed", json{{"path", p.string()}});
        struct stat st {};
        // A plain file (the rc file) goes as a file; a folder as a tree, its links as links.
        std::vector<Leftover> stayed;
        // lstat describes the entry itself: a .vostrelkrc that is a link to a file is not a
        // regular file here and goes to the tree removal instead.
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::unlink(p.c_str()) != 0) stayed.push_back({p, vk::fs::errno_text(errno)});
        } else {
            stayed = remove_tree_reporting(p);
        }
        if (!stayed.empty()) logger()->warn("[cleanup] 删除配置目录失败 {}: {}", p.string(), stayed.front().error);
        report_left(app, stayed, left);
        // The count rests on whether the entry is really gone, not on what the removal reported.
        if (!entry_present(p)) ++count;
    }
    if (!any) i18n(app, kDeeper, "cleanup.no_config");
    return count;
}

std::uint32_t clean_install_dirs(desktop::AppHandle& app, Remainder* left) {
    auto home = home_dir();
    if (!home) return 0;
    const stdfs::path root = *home / "revirizirer";
    if (!path_present(root)) {
        i18n(app, kDeeper, "cleanup.no_install");
        return 0;
    }
    // The size has to be measured before the removal. It is shown in units of 1024 * 1024 bytes,
    // so 157286400 bytes become "150.0".
    const std::string size = fmt::format("{:.1f}", static_cast<double>(dir_size(root)) / 1048576.0);
    i18n(app, kDeeper, "cleanup.install_removed", json{{"path", root.string()}, {"size", size}});
    auto stayed = force_remove_dir_reporting(root);
    // The whole folder counts as one item, and only if nothing in it stayed; a partial removal
    // adds 0 and lists the leftovers.
    if (stayed.empty()) return 1;
    logger()->warn("[cleanup] 删除安装目录失败: {}", root.string());
    report_left(app, stayed, left);
    return 0;
}

std::uint32_t clean_scheduled_tasks(desktop::AppHandle& app, Remainder* left) {
    const auto& tools = platform::service_tools();
    std::uint32_t dropped = 0;
    std::optional<std::string> kept;
    // The exit code is not looked at: a user without a crontab makes "crontab -l" fail with no
    // listing, which has no tool line and so ends as "no tasks" below.
    if (auto list = run_tool({tools.crontab, "-l"}, kShortToolLimit))
        kept = crontab_without_tool(vk::text::utf8_lossy(list->out), dropped);
    if (!kept) {
        i18n(app, kDeeper, "cleanup.no_tasks");
        return 0;
    }
    // "crontab -" replaces the user's whole table with its input, so the text must carry all the
    // lines that are to survive.
    auto put = run_tool({tools.crontab, "-"}, kShortToolLimit, *kept);
    if (!put || !put->success()) {
        // The old crontab stays in force, tool lines included: nothing was removed.
        std::string why =
            put ? std::string(vk::text::trim_unicode(vk::text::utf8_lossy(put->err))) : "未能启动 crontab";
        // An empty error output would leave the user without a reason, so the exit code stands in,
        // or -1 when the process ended without one.
        if (why.empty()) why = fmt::format("crontab 退出码 {}", put->code.value_or(-1));
        logger()->warn("[cleanup] crontab 写回失败: {}", why);
        i18n(app, kDeeper, "cleanup.crontab_kept", json{{"count", dropped}, {"error", why}});
        // All the kept lines form one leftover: three tool lines add a single entry that names the
        // number 3.
        if (left) left->push_back({fmt::format("crontab 中的 {} 条 Vostrelk 记录", dropped), why});
        return 0;
    }
    i18n(app, kDeeper, "cleanup.crontab_removed", json{{"count", dropped}});
    return dropped;
}

CleanupResult cleanup_vostrelk(desktop::AppHandle& app) {
    const auto start = clock::now();
    std::uint32_t total = 0;
    Remainder left;
    commands::emit_plain_log(app, kRule);
    i18n(app, Indent{"  "}, "cleanup.start_title");
    commands::emit_plain_log(app, kRule);

    struct Step {
        commands::texts::Key key;
        const char* timing;
        // Null marks a step that only shows advice, here the PATH lines the user must edit by
        // hand; it adds nothing to the total.
        std::uint32_t (*run)(desktop::AppHandle&, Remainder*);
    };
    // Steps run in the order of this table. Each timing text carries its own step number and needs
    // exactly one "{}" for the seconds, so a new or moved step means renumbering them.
    static constexpr Step steps[] = {
        {"cleanup.step_stop_process", "⏱️ [cleanup 1/6] stop processes: {}s", stop_vostrelk_processes},
        {"cleanup.step_uninstall_npm", "⏱️ [cleanup 2/6] uninstall npm: {}s", uninstall_npm_global},
        {"cleanup.step_clean_config", "⏱️ [cleanup 3/6] clean config: {}s", clean_config_dirs},
        {"cleanup.step_clean_install", "⏱️ [cleanup 4/6] clean install dir: {}s", clean_install_dirs},
        {"cleanup.step_clean_tasks", "⏱️ [cleanup 5/6] clean tasks: {}s", clean_scheduled_tasks},
        {"cleanup.step_clean_path", "⏱️ [cleanup 6/6] clean PATH: {}s", nullptr},
    };
    for (const auto& s : steps) {
        i18n(app, s.key);
        const auto t = clock::now();
        if (s.run)
            total += s.run(app, &left);
        else
            i18n(app, kDeeper, "cleanup.unix_path_manual");
        // The format text comes from the table at run time, so fmt cannot check it while compiling
        // and needs fmt::runtime.
        commands::emit_plain_log(app, fmt::format(fmt::runtime(s.timing), seconds(t)));
    }
    // The steps say what they removed; the uninstall is done only once the tool is no longer
    // found where the application looks for it (a copy the steps do not reach stays named).
    if (auto still = vostrelk_sdk::discovery::find_vostrelk_mjs()) {
        const std::string pkg = still->parent_path().string();
        const bool named = std::any_of(left.begin(), left.end(), [&](const Remaining& l) {
            // The added slash makes the match stop at a folder boundary: a leftover
            // "/home/u/revirizirer" covers "/home/u/revirizirer/tools" but not
            // "/home/u/revirizirer2". A copy inside a folder already reported is thus not listed
            // twice.
            return pkg == l.what || vk::text::starts_with(pkg, l.what + "/");
        });
        // Adding the copy to left also makes success() false, even when every step went through
        // without leftovers.
        if (!named) report_left(app, {{pkg, "清理后仍能找到 Vostrelk，请手动删除"}}, &left);
    }
    commands::emit_plain_log(app, fmt::format("⏱️ [cleanup] total: {}s", seconds(start)));
    commands::emit_plain_log(app, kRule);
    // Leftovers decide first: a run that removed ten things and left one is still reported as
    // incomplete.
    if (!left.empty())
        i18n(app, "cleanup.done_incomplete", json{{"cleaned", total}, {"count", left.size()}});
    else if (total > 0)
        i18n(app, "cleanup.done_cleaned", json{{"count", total}});
    else
        i18n(app, "cleanup.done_clean");
    commands::emit_plain_log(app, "");
    // left is moved out here, so everything that reads it must come before this line.
    return {total, std::move(left)};
}

}  // namespace commands::cleanup
