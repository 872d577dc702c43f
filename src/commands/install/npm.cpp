/*
 * Turns a version, a Node.js path and an optional registry into one npm command line, runs it, and
 * reports success after the installed tool has itself run and answered the wanted version.
 * build_free_npm_install does the checks and preparation without starting npm, and
 * install_vostrelk_via_npm runs what it returns to the end. During that run npm's error lines go
 * through a shared NpmActivity, which also tells when npm has gone silent; the lines it passes on
 * are kept to explain a failure. The remaining functions read those lines for a cause or count the
 * packages found on disk.
 */
#include "commands/install/npm.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include "commands/events.h"
#include "commands/install/layout.h"
#include "commands/install/npm_watch.h"
#include "commands/install/tool_check.h"
#include "core/address_mask.h"
#include "core/fsutil.h"
#include "core/json_strict.h"
#include "core/paths.h"
#include "core/text.h"

namespace commands::install {

namespace {

using clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during an install cannot distort
// the figure.
double since(clock::time_point t) { return std::chrono::duration<double>(clock::now() - t).count(); }

// The version is pasted behind "vostrelk@", so the set leaves out "/", ":", "@" and blanks:
// "1.2.3-beta.1" passes, while text that npm could read as a path, an address or a second name is
// refused.
bool version_char_ok(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '+' || c == '_';
}

// A registry that cannot be used does not fail the install; the default takes its place and a log
// line says so. Tests run on a lower-case copy, but the trimmed original is returned, because the
// path part of an address may depend on case.
std::string choose_registry(desktop::AppHandle& app, const std::optional<std::string>& proposed) {
    const std::string def = kDefaultRegistry;
    if (!proposed) {
        emit_i18n_log(app, "install.registry_default", json{{"registry", vk::mask_addresses(def)}});
        return def;
    }
    const std::string t(vk::text::trim(*proposed));
    const std::string l = vk::text::to_lower_ascii(t);
    const bool web = vk::text::starts_with(l, "http://") || vk::text::starts_with(l, "https://");
    // The host is searched for in the whole address, so one that merely mentions it in its path is
    // refused as well.
    if (web && l.find(kCdnHost) == std::string::npos) {
        emit_i18n_log(app, "install.registry_chosen", json{{"registry", vk::mask_addresses(t)}});
        return t;
    }
    // An address with a web scheme can reach this point just by naming the refused host, so the
    // scheme alone picks the right message.
    emit_i18n_log(app, web ? texts::Key("install.registry_cdn_refused") : texts::Key("install.registry_invalid"),
                  json{{"registry", vk::mask_addresses(t)}, {"fallback", vk::mask_addresses(def)}});
    return def;
}

}  // namespace

std::optional<vk::proc::Spec> npm_command(const stdfs::path& node_dir) {
    auto node = node_dir / "node";
    if (!vk::path_exists(node)) return std::nullopt;
    auto cli = layout::npm_cli_for(node_dir);
    if (!cli) return std::nullopt;
    vk::proc::Spec s;
    // The node program must stay first: after the install, argv.front() is used again to run the
    // tool with the same Node.js.
    s.argv = {node.string(), cli->string()};
    return s;
}

// The order limits what a refusal leaves behind: a bad version returns before anything is logged
// or created, and a missing Node.js before the folder is made. A missing npm-cli.js is noticed
// later, when the folder and its anchor may already exist.
vk::result<PreparedInstall> build_free_npm_install(desktop::AppHandle& app, const std::string& install_dir,
                                                   const std::string& node_path, const std::string& version,
                                                   const std::optional<std::string>& registry) {
    const std::string ver(vk::text::trim(version));
    if (ver.empty())
        return vk::fail("缺少 Vostrelk 版本号（免费标准布局安装需从 manifest 显式 pin 版本，拒绝安装 latest）");
    for (char c : ver)
        if (!version_char_ok(c)) return vk::fail("非法的 Vostrelk 版本号: " + ver);

    const std::string reg = choose_registry(app, registry);

    stdfs::path node = node_path;
    // A given path that no longer exists is logged and replaced by a node found on PATH; the
    // install ends here if there is none.
    if (!vk::path_exists(node)) {
        emit_i18n_log(app, "install.node_path_missing", json{{"path", node_path}});
        // Only absolute PATH elements: a program is never taken from the working folder.
        auto found = vk::proc::which("node", vk::proc::effective_path());
        if (!found) return vk::fail("未找到可用的 Node.js，无法执行 npm 安装");
        const std::string cand = vk::text::utf8_lossy(*found);
        emit_i18n_log(app, "install.using_system_node", json{{"path", cand}});
        node = *found;
    }
    // A bare "node" has no parent part. The folder is needed below, both to find npm-cli.js and to
    // lead PATH.
    if (!node.has_parent_path() || node.parent_path().empty()) return vk::fail("无法解析 node 可执行文件所在目录");
    const stdfs::path node_dir = node.parent_path();

    const stdfs::path dir = install_dir;
    if (auto st = vk::fs::create_dirs(dir); !st) return vk::fail("创建安装目录失败: " + st.error());
    // A package.json that is already there stays untouched, whatever it holds. Failing to write a
    // new one is logged and the install goes on.
    if (!vk::path_exists(layout::anchor_file(dir))) {
        if (auto st = vk::fs::write_atomic(layout::anchor_file(dir), std::string(layout::kAnchorPackageJson)); !st)
            emit_i18n_log(app, "install.anchor_write_failed", json{{"error", st.error()}});
    }
    auto cmd = npm_command(node_dir);
    if (!cmd) return vk::fail("未找到 npm-cli.js（Node.js 安装不完整），无法执行 npm 安装");

    const std::string spec = "vostrelk@" + ver;
    for (const char* a : {"install"}) cmd->argv.emplace_back(a);
    cmd->argv.push_back(spec);
    // With --no-save and --package-lock=false npm neither adds the tool to the anchor's
    // dependencies nor writes a lock file, so the anchor keeps its content.
    for (const auto& a : {std::string("--prefix"), install_dir, std::string("--registry"), reg,
                          std::string("--omit=dev"), std::string("--no-save"), std::string("--package-lock=false"),
                          std::string("--legacy-peer-deps"), std::string("--no-audit"), std::string("--no-fund")})
        cmd->argv.push_back(a);
    // npm reads the user's own configuration too. Whatever there decides where or how the
    // tool lands, or how npm reports, is set here, where the command line outranks every
    // configuration file and npm_config_* variable; the registry's credentials, proxies and
    // certificates the user chose still reach npm.
    for (const char* a :
         {"--global=false", "--location=project", "--install-links=false", "--install-strategy=hoisted",
          "--include=optional", "--ignore-scripts=false", "--bin-links=true", "--dry-run=false",
          "--package-lock-only=false", "--offline=false", "--workspaces=false", "--foreground-scripts=false",
          "--heading=npm", "--color=false", "--progress=false", "--update-notifier=false", "--loglevel=http"})
        cmd->argv.emplace_back(a);
    // These come from the same NpmLimits whose idle value is handed to NpmActivity when the
    // command is run.
    for (auto& a : NpmLimits::current().npm_args()) cmd->argv.push_back(std::move(a));
    cmd->cwd = install_dir;
    auto env = vk::proc::environment();
    const std::string node_dir_text = vk::text::utf8_lossy(node_dir.string());
    auto app_path = vk::proc::env_get(env, "PATH");
    // The chosen Node.js goes in front, so package scripts that call plain "node" get the one that
    // runs npm: "/opt/n/bin" before "/usr/bin" gives "/opt/n/bin:/usr/bin".
    vk::proc::env_set(env, "PATH", node_dir_text + ":" + (app_path ? *app_path : ""));
    cmd->env = std::move(env);
    return PreparedInstall{std::move(*cmd), dir, reg, spec};
}

// Works in two passes: it counts the folders in node_modules, then collects the dependencies the
// extensions declare and looks each up there. Folder errors go into error codes and unreadable
// manifests are skipped, so trouble on disk lowers the figures instead of stopping the caller.
void emit_deps_diagnostic(desktop::AppHandle& app, const stdfs::path& dir, texts::Key label) {
    // The page shows the label in its own language (the "label_key" it is named by).
    const auto line = [&](texts::Key key, json values = json::object()) {
        values["label"] = texts::format(label);
        values["label_key"] = label.name();
        emit_i18n_log(app, key, values);
    };
    // A scope folder is not counted itself, its content is: "a", "b", "@x/c", "@x/d" and ".bin"
    // give top 2, scoped 2, total 4.
    std::uint32_t top = 0, scoped = 0;
    std::error_code ec;
    const auto nm = layout::node_modules_dir(dir);
    if (stdfs::is_directory(nm, ec)) {
        for (stdfs::directory_iterator it(nm, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = vk::text::utf8_lossy(it->path().filename().string());
            if (vk::text::starts_with(name, ".")) continue;
            if (vk::text::starts_with(name, "@")) {
                // A separate error code, so that an unreadable scope folder does not end the outer
                // loop, which stops on ec.
                std::error_code e2;
                for (stdfs::directory_iterator s(it->path(), e2), send; !e2 && s != send; s.increment(e2))
                    if (!vk::text::starts_with(s->path().filename().string(), ".")) ++scoped;
                continue;
            }
            ++top;
        }
    }
    line("install.diag_package_count", json{{"top", top}, {"scoped", scoped}, {"total", top + scoped}});

    // A set, so a dependency declared by several extensions counts once and the missing names come
    // out sorted.
    std::set<std::string> names;
    const auto ext = dir / "dist" / "extensions";
    if (stdfs::is_directory(ext, ec)) {
        for (stdfs::directory_iterator it(ext, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            if (!stdfs::is_directory(it->path(), e2)) continue;
            const auto pj = it->path() / "package.json";
            if (!stdfs::is_regular_file(pj, e2)) continue;
            auto text = vk::fs::read_file(pj);
            if (!text) continue;
            auto doc = vk::parse_lenient<json>(*text);
            if (doc.is_discarded() || !doc.is_object()) continue;
            for (const char* member : {"dependencies", "optionalDependencies"}) {
                auto m = doc.find(member);
                if (m == doc.end() || !m->is_object()) continue;
                for (auto d = m->begin(); d != m->end(); ++d) names.insert(d.key());
            }
        }
    }
    std::vector<std::string> missing;
    std::size_t present = 0;
    for (const auto& n : names) {
        std::error_code e2;
        // A scoped name such as "@x/c" carries its own slash, so the join leads to the nested
        // folder without special handling.
        if (stdfs::is_regular_file(nm / n / "package.json", e2))
            ++present;
        else
            missing.push_back(n);
    }
    const std::size_t total = present + missing.size();
    // Reached when there is no extensions folder and also when the extensions found declare no
    // dependencies.
    if (total == 0) {
        line("install.diag_no_extensions");
        return;
    }
    line("install.diag_plugin_deps", json{{"present", present}, {"total", total}});
    if (!missing.empty()) {
        std::string shown;
        // At most ten names are printed: with 12 missing, the line shows the first ten and gives
        // 12 as the count.
        for (std::size_t i = 0; i < missing.size() && i < 10; ++i) shown += (i ? ", " : "") + missing[i];
        if (missing.size() > 10)
            line("install.diag_missing_more", json{{"names", shown}, {"count", missing.size()}});
        else
            line("install.diag_missing", json{{"names", shown}});
    }
}

namespace {
// npm prefixes its error report ("npm error" since npm 10, "npm ERR!" before).
std::optional<std::string_view> npm_error_body(std::string_view line) {
    // "npm error code E404" yields "code E404", and a bare "npm error" yields an empty body.
    // Nothing at all means the line is not part of the report, and callers rely on that
    // difference.
    for (std::string_view p : {"npm error", "npm ERR!"})
        if (vk::text::starts_with(line, p)) return vk::text::trim(line.substr(p.size()));
    return std::nullopt;
}
// Lines of the report that say where or how, not what went wrong.
bool npm_detail_line(std::string_view body) {
    // The blank that ends most prefixes matters: "code E404" is a detail, but a message starting
    // with "codec" is not.
    if (body.empty()) return true;
    for (std::string_view p : {"A complete log of this run can be found in", "Log files were not written", "code ",
                               "syscall ", "errno ", "path ", "dest ", "at "})
        if (vk::text::starts_with(body, p)) return true;
    return false;
}
}  // namespace

// Each pass runs over all lines before the next, weaker one starts, so a real message wins even
// when the "code" line stands above it. The line is returned whole, with its npm prefix.
std::string npm_error_cause(const std::vector<std::string>& lines) {
    // The first line of npm's own report that names the fault: its closing lines only say
    // where the debug log went, and a path to a log file tells the user nothing.
    for (const auto& l : lines)
        if (auto body = npm_error_body(l); body && !npm_detail_line(*body)) return l;
    for (const auto& l : lines)
        if (auto body = npm_error_body(l); body && vk::text::starts_with(*body, "code ")) return l;
    // Searched from the end, since what was printed last is closest to the failure.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!vk::text::trim(*it).empty() && !npm_error_body(*it)) return *it;
    return "未知错误";
}

// Both the returned text and last_out carry npm's words unmasked; callers pass them through
// mask_addresses before they are logged or returned.
std::string npm_failure_log(const std::vector<std::string>& lines, const std::optional<int>& code,
                            std::string& last_out) {
    std::string tail;
    // The size is compared first because the subtraction is unsigned: 25 lines start at index 5,
    // while 8 lines start at 0 instead of wrapping round.
    const std::size_t from = lines.size() > 20 ? lines.size() - 20 : 0;
    for (std::size_t i = from; i < lines.size(); ++i) tail += (i > from ? "\n" : "") + lines[i];
    last_out = npm_error_cause(lines);
    return "npm install 失败 (exit=" + std::to_string(code.value_or(-1)) + "):\n" + tail;
}

// Blocks until npm has ended. The existing node_modules is not put aside first, so after a failure
// the folder stays as npm left it; the progress variant is the one that restores it.
vk::result<InstallResult> install_vostrelk_via_npm(desktop::AppHandle& app, const std::string& install_dir,
                                                   const std::string& node_path, const std::string& version,
                                                   const std::optional<std::string>& registry) {
    const auto started = clock::now();
    auto prep = build_free_npm_install(app, install_dir, node_path, version, registry);
    if (!prep) return vk::fail(prep.error());
    const std::string shown_registry = vk::mask_addresses(prep->registry);
    emit_i18n_log(app, "install.npm_install_vostrelk", json{{"spec", prep->spec}, {"registry", shown_registry}});
    const auto spawned = clock::now();
    // A copy, because the prepared command's program is needed again once the run is over.
    auto spec = prep->command;
    auto activity =
        std::make_shared<NpmActivity>(layout::node_modules_dir(prep->install_dir), NpmLimits::current().idle);
    auto kept = std::make_shared<std::vector<std::string>>();
    // Remembers that the stop was ours. Once set it stays set, so a late line from npm cannot take
    // back the decision to end the run.
    auto silent = std::make_shared<std::atomic<bool>>(false);
    spec.capture = false;
    spec.on_line = [activity, kept](const std::string& line, bool is_err) {
        if (!is_err) return;
        std::string l = vk::text::utf8_lossy(line);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        // A false answer marks a line that served as a sign of activity and explains nothing;
        // keeping such lines would push the real error out of the limited list.
        if (!activity->on_line(l)) return;
        // The oldest line goes first. The log prints 20 lines, but npm_error_cause searches all
        // 200, so a fault named early in a long report can still be found.
        if (kept->size() == 200) kept->erase(kept->begin());
        kept->push_back(std::move(l));
    };
    spec.cancel = [activity, silent] {
        if (activity->stalled()) silent->store(true);
        return silent->load();
    };
    auto out = vk::proc::run(spec);
    if (!out) return vk::fail("执行 npm install 失败: " + out.error());
    // Tested before the exit status, as a run ended for silence would otherwise be reported as a
    // failure of npm's own, with a cause guessed from its lines.
    if (silent->load()) {
        const auto idle = npm_idle_cause(activity->idle_limit());
        const std::string& why = idle.text;
        emit_i18n_log(app, "install.npm_stopped", idle.line);
        return vk::fail("Vostrelk npm 安装失败（registry=" + shown_registry + "）: " + why);
    }
    if (!out->success()) {
        std::string last;
        emit_plain_log(app, vk::mask_addresses(npm_failure_log(*kept, out->code, last)));
        return vk::fail("Vostrelk npm 安装失败（registry=" + shown_registry + "）: " + vk::mask_addresses(last));
    }
    emit_i18n_log(app, "install.npm_install_vostrelk_done");
    // This time covers npm alone; the total logged at the end also includes the preparation and
    // the trial run of the tool.
    emit_i18n_log(app, "install.npm_install_time", json{{"secs", layout::seconds_text(since(spawned))}});
    const auto entry = layout::entry_script(prep->install_dir);
    const std::string entry_text = vk::text::utf8_lossy(entry.string());
    // npm's success does not prove the layout, so the entry script is looked for before anything
    // tries to run it.
    if (!vk::path_exists(entry))
        return vk::fail("npm 安装完成但未找到 Vostrelk 入口: " + entry_text +
                        "（标准布局应为 node_modules/vostrelk/vostrelk.mjs）");
    // Trimmed just as in build_free_npm_install, so the version checked is the one that was
    // requested from npm.
    const std::string want(vk::text::trim(version));
    if (auto runs = tool_answers(prep->command.argv.front(), entry, want); !runs)
        return vk::fail("Vostrelk " + want + " 安装后无法运行（" + runs.error() + "）");
    emit_deps_diagnostic(app, prep->install_dir, "install.diag_after_npm");
    emit_i18n_log(app, "install.vostrelk_install_done", json{{"path", entry_text}});
    emit_i18n_log(app, "install.npm_total_time", json{{"secs", layout::seconds_text(since(started))}});
    return InstallResult{true, entry_text, std::nullopt};
}

}  // namespace commands::install
