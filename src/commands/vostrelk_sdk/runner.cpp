/*
 * Starts child processes and turns their end into captured text or a failure. The requested name
 * is first resolved to a route, which gives both the argument vector of the child and the command
 * line printed in logs. run_cmd builds on run_cmd_raw, while the streaming run and the run with a
 * limit in seconds hand their own callbacks to vk::proc::run. Runs that take RunOptions open a
 * vk::secrets::Scope before anything is logged and hold it until they return. Nothing is kept
 * between calls, so the route is looked up afresh each time.
 */
#include "commands/vostrelk_sdk/runner.h"

#include <fmt/format.h>

#include <algorithm>

#include "commands/events.h"
#include "commands/vostrelk_sdk/discovery.h"
#include "core/address_mask.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "core/text.h"

namespace commands::vostrelk_sdk::runner {

namespace {

using clock = std::chrono::steady_clock;

auto logger() { return vk::log::get("vostrelk_app_lib::commands::vostrelk_sdk::runner"); }

bool ends_with_script(const std::string& bin) {
    return vk::text::ends_with(bin, ".js") || vk::text::ends_with(bin, ".mjs");
}

// Adds the quotes but escapes nothing inside, so the result is for reading only; debug_text is the
// one that escapes.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A text in debug notation: between double quotes, with escapes.
std::string debug_text(const std::string& s) {
    std::string out = "\"";
    // Unsigned, so the bytes of a multi-byte UTF-8 character are not negative, miss the test for
    // control characters and are copied as they are.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

enum class RouteKind { tool_entry, tool_on_path, tool_missing, script, direct };

// `lead` holds exactly two arguments, the Node.js flag and the script, for tool_entry and script,
// and is empty for the other kinds. describe_route and build_spec index it without a check, so a
// new kind must keep to this.
struct Route {
    RouteKind kind;
    std::string program;
    std::vector<std::string> lead;
};

// Tries the deployed Node.js, then one on the PATH, and at last the bare name, which leaves it to
// the start of the child to fail. An error while testing for the file counts as not there, without
// an exception.
std::string script_node() {
    if (auto bin = discovery::find_deployed_node_dir()) {
        std::error_code ec;
        if (std::filesystem::exists(*bin / "node", ec)) return (*bin / "node").string();
    }
    if (auto n = discovery::find_node_on_path()) return n->string();
    return "node";
}

// Without a deployed entry the tool is looked up on the child's PATH (absolute
// elements only). Handing the bare name to Node.js instead would run a file called
// "vostrelk" from whatever the working folder is.
Route resolve(const std::string& bin, const std::string& child_path) {
    // Only the exact bare name takes the tool's routes; a full path that ends in it falls through
    // to the script test or a direct start.
    if (bin == kToolName) {
        if (auto e = discovery::find_vostrelk_entry())
            return {RouteKind::tool_entry, e->node.string(), {kNodeFlag, e->script.string()}};
        if (auto p = vk::proc::which(kToolName, child_path)) return {RouteKind::tool_on_path, *p, {}};
        return {RouteKind::tool_missing, kToolName, {}};
    }
    if (ends_with_script(bin)) return {RouteKind::script, script_node(), {kNodeFlag, bin}};
    return {RouteKind::direct, bin, {}};
}

// Gives the front part of the shown command, such as "/opt/node"
// --disable-warning=ExperimentalWarning "/opt/entry.mjs", to which format_cmd adds the arguments.
std::string describe_route(const Route& r) {
    switch (r.kind) {
        case RouteKind::tool_entry:
        case RouteKind::script:
            return quoted(r.program) + " " + r.lead[0] + " " + quoted(r.lead[1]);
        case RouteKind::tool_on_path:
            return quoted(r.program);
        case RouteKind::tool_missing:
            // What is started is the bare name (and not found); no Node.js route is taken.
            return kToolName;
        case RouteKind::direct:
            break;
    }
    return quoted(r.program);
}

// An end by signal has no exit code and is logged as -1; option_text shows the same case as None,
// and an exit code of 2 as Some(2).
std::string code_text(const std::optional<int>& code) { return std::to_string(code.value_or(-1)); }

std::string option_text(const std::optional<int>& code) {
    return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

CmdOutput to_cmd_output(const vk::proc::Output& o) {
    return {vk::text::utf8_lossy(o.out), vk::text::utf8_lossy(o.err), o.success(), o.code};
}

}  // namespace

// Callers pass argv[0] of the spec and not the name they were given, because a script or the tool
// may be started through Node.js. With program "node", "node: not found" becomes "not found"; a
// text without that prefix comes back unchanged.
std::string spawn_error_text(const std::string& e, const std::string& program) {
    std::string prefix = program + ": ";
    return vk::text::starts_with(e, prefix) ? e.substr(prefix.size()) : e;
}

std::string debug_list(const std::vector<std::string>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + debug_text(v[i]);
    return out + "]";
}

// Colour codes vanish and their text stays: ESC[31mred ESC[0m leaves "red ". A sequence that never
// reaches a letter takes the rest of the text with it.
std::string strip_ansi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\x1b') {
            out += c;
            continue;
        }
        // After an ESC without "[" only the ESC itself is dropped; the characters behind it are
        // kept as normal text.
        if (i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && !((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z'))) ++j;
            i = j;  // the letter (or the end) is consumed with the sequence
        }
    }
    return out;
}

// A text within the limit is returned unmasked, so run_cmd masks the result again before it is
// logged.
std::string display_cut(std::string_view text) {
    if (text.size() <= kDisplayCutBytes) return std::string(text);
    // Masked before the cut: a cut inside a key would leave its start where no mask knows it. Only a
    // few times the kept bytes are masked; a status of megabytes is logged on every poll.
    const std::string masked = vk::secrets::mask(vk::text::cut_utf8(text, 4 * kDisplayCutBytes));
    // Both sizes count. A text of 2100 bytes that masking shrinks to 1990 is whole and needs no
    // marker, but one of 9000 bytes has already lost its tail after 8000 and gets the marker
    // however short the masked part is.
    if (masked.size() <= kDisplayCutBytes && text.size() <= 4 * kDisplayCutBytes) return masked;
    return std::string(vk::text::cut_utf8(masked, kDisplayCutBytes)) + "...(截断)";
}

namespace {
// The run's credentials, its own secret first (the order they are masked in); they are known to
// the masking of every event and log line while it runs.
std::vector<std::string> given(const RunOptions& opts) {
    std::vector<std::string> all{opts.secret};
    all.insert(all.end(), opts.secrets.begin(), opts.secrets.end());
    return all;
}
std::vector<std::string> shown_args(const std::vector<std::string>& args, const RunOptions& opts) {
    return vk::secrets::shown_args(args, given(opts));
}
}  // namespace

std::string seconds_since(clock::time_point start) {
    // The steady clock does not jump when the system time is set; 1240 ms is shown as "1.2".
    return fmt::format("{:.1f}", std::chrono::duration<double>(clock::now() - start).count());
}

// For display only: an argument with a space is put in quotes, but quotes inside it are not
// escaped, so the text must not be run as a command. It masks nothing itself; callers mask the
// arguments before or the result after.
std::string format_cmd(const std::string& bin, const std::vector<std::string>& args) {
    std::string out = describe_route(resolve(bin, discovery::build_env_path()));
    for (const auto& a : args) out += " " + (a.find(' ') != std::string::npos ? quoted(a) : a);
    return out;
}

namespace {
// Shared by all runs. One PATH value serves both the lookup of the tool and the child's
// environment, so the two cannot disagree.
vk::proc::Spec build_spec(const std::string& bin, const std::vector<std::string>& args, const RunOptions& opts) {
    const std::string path = discovery::build_env_path();
    logger()->debug("[runner] build_command: bin={}, args={}", debug_text(bin),
                    vk::secrets::mask_for_log(debug_list(shown_args(args, opts)), given(opts)));
    Route r = resolve(bin, path);
    switch (r.kind) {
        case RouteKind::tool_entry:
            logger()->info("[runner] 使用已部署的 vostrelk 入口: node={}, mjs={}", r.program, r.lead[1]);
            break;
        case RouteKind::tool_on_path:
        // Both kinds get the same warning. When the tool is missing the spec is still built, and
        // the failure comes from vk::proc::run as a failed start.
        case RouteKind::tool_missing:
            logger()->warn("[runner] 未找到已部署的 vostrelk 入口，回退到系统 PATH 中的 vostrelk");
            break;
        case RouteKind::script:
            logger()->debug("[runner] JS 脚本模式: node={}, script={}", r.program, bin);
            break;
        case RouteKind::direct:
            logger()->debug("[runner] 直接执行: bin={}", bin);
            break;
    }
    vk::proc::Spec spec;
    // The order matters: Node.js takes its own options only before the script, and what follows
    // the script belongs to the script. An install thus becomes node, flag, entry script,
    // "skills", "install", slug.
    spec.argv.push_back(r.program);
    spec.argv.insert(spec.argv.end(), r.lead.begin(), r.lead.end());
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    auto env = vk::proc::environment();
    vk::proc::env_set(env, "PATH", path);
    spec.env = std::move(env);
    return spec;
}
}  // namespace

// Sets no time limit; a caller adds one to the returned spec, as run_cmd_raw_with_timeout does.
vk::proc::Spec build_command(const std::string& bin, const std::vector<std::string>& args, const std::string& secret) {
    return build_spec(bin, args, RunOptions{.secret = secret});
}

vk::result<CmdOutput> run_cmd_raw(const std::string& bin, const std::vector<std::string>& args,
                                  const RunOptions& opts) {
    // Opened before build_spec, which already logs the arguments, and alive until the run has
    // returned.
    const vk::secrets::Scope known(given(opts));
    auto spec = build_spec(bin, args, opts);
    if (opts.timeout) spec.timeout = *opts.timeout;
    auto r = vk::proc::run(spec);
    // Names `bin`, which the caller asked for, even where the program that failed to start was
    // Node.js.
    if (!r) return vk::fail("Failed to execute " + bin + ": " + spawn_error_text(r.error(), spec.argv[0]));
    // Reading opts.timeout here relies on a time-out being reported only when a limit was set
    // above.
    if (r->timed_out)
        return vk::fail(fmt::format("命令超时 ({}s) 已终止: {}", opts.timeout->count(),
                                    vk::secrets::mask_for_log(format_cmd(bin, shown_args(args, opts)), given(opts))));
    return to_cmd_output(*r);
}

vk::result<CmdOutput> run_cmd_raw_with_timeout(const std::string& bin, const std::vector<std::string>& args,
                                               std::uint64_t timeout_secs) {
    // Made once and used for the log lines and the time-out text alike. This run takes no
    // RunOptions, so it masks addresses instead of given credentials.
    const std::string cmd = vk::mask_addresses(format_cmd(bin, args));
    const auto start = clock::now();
    logger()->info("[runner] run_cmd_raw_with_timeout: {} (超时={}s)", cmd, timeout_secs);
    auto spec = build_command(bin, args);
    // Whole seconds as the limit; a limit too large for the clock means no limit at all.
    if (timeout_secs <= static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::milliseconds::max()).count()))
        spec.timeout = std::chrono::seconds(timeout_secs);
    int pid = 0;
    auto progress = start;
    // Both callbacks hold references to locals of this function, which is sound because
    // vk::proc::run blocks until the child has ended.
    spec.on_spawn = [&](int p) {
        pid = p;
        logger()->info("[runner] 子进程已启动: cmd={}, pid={}", cmd, pid);
    };
    // Serves as a clock tick for progress lines, not to cancel: it always returns false, and the
    // limit is left to spec.timeout.
    spec.cancel = [&] {
        auto now = clock::now();
        // Counted from the last line written, so lines are at least 10 s apart: after one at 10.2
        // s the next comes no earlier than 20.2 s.
        if (now - progress >= std::chrono::seconds(10)) {
            progress = now;
            auto waited = std::chrono::duration<double>(now - start).count();
            logger()->info("[runner] 仍在等待: cmd={}, pid={}, 已等={:.0f}s/{}s", cmd, pid, waited, timeout_secs);
        }
        return false;
    };
    auto r = vk::proc::run(spec);
    if (!r) {
        auto e = spawn_error_text(r.error(), spec.argv[0]);
        logger()->error("[runner] 启动子进程失败: cmd={}, err={}", cmd, e);
        return vk::fail("Failed to spawn " + bin + ": " + e);
    }
    if (r->timed_out) {
        logger()->warn("[runner] 命令超时 ({}s)，强制终止: cmd={}, pid={}", timeout_secs, cmd, r->pid);
        return vk::fail(fmt::format("命令超时 ({}s) 已终止: {}", timeout_secs, cmd));
    }
    logger()->info("[runner] 命令完成: cmd={}, exit_code={}, 耗时={}s", cmd, code_text(r->code), seconds_since(start));
    return to_cmd_output(*r);
}

vk::result<std::string> run_cmd(const std::vector<std::string>& args, const RunOptions& opts) {
    // run_cmd_raw opens a scope of its own that ends when it returns; this one still covers the
    // output logged afterwards.
    const vk::secrets::Scope known(given(opts));
    const std::string cmd = vk::secrets::mask_for_log(format_cmd(kToolName, shown_args(args, opts)), given(opts));
    logger()->info("[runner] run_cmd: {}", cmd);
    const auto start = clock::now();
    auto r = run_cmd_raw(kToolName, args, opts);
    if (!r) {
        logger()->error("[runner] 执行 vostrelk 失败: {}", r.error());
        return vk::fail(r.error());
    }
    if (r->success) {
        // Only the logged copy is cut, trimmed and stripped. Masking comes last, since removing a
        // colour code can join the two halves of a credential it had split.
        if (!vk::text::blank(r->stdout_text))
            logger()->info("[runner] stdout:\n{}",
                           vk::secrets::mask_for_log(strip_ansi(vk::text::trim_unicode(display_cut(r->stdout_text))),
                                                     given(opts)));
        if (!vk::text::blank(r->stderr_text))
            logger()->warn("[runner] stderr:\n{}",
                           vk::secrets::mask_for_log(strip_ansi(vk::text::trim_unicode(display_cut(r->stderr_text))),
                                                     given(opts)));
        // The sizes are those of the full texts and must be read before the standard output is
        // moved out below.
        logger()->info("[runner] 命令执行成功: cmd={}, 耗时={}s, stdout_len={}, stderr_len={}", cmd,
                       seconds_since(start), r->stdout_text.size(), r->stderr_text.size());
        return std::move(r->stdout_text);
    }
    // Standard error that is only white space or only colour codes ends up empty here, and the
    // caller then gets a fixed sentence instead of an empty failure.
    std::string e =
        vk::secrets::masked_ends(strip_ansi(vk::text::trim_unicode(r->stderr_text)), vk::text::kErrorTextBytes);
    logger()->error("[runner] 命令执行失败: cmd={}, exit_code={}, 耗时={}s, stderr={}", cmd, option_text(r->code),
                    seconds_since(start), e.empty() ? "<empty>" : vk::secrets::mask_for_log(e, given(opts)));
    if (e.empty()) return vk::fail("Command failed with no error output");
    return vk::fail(e);
}

vk::result<std::string> run_cmd_with_logs(desktop::AppHandle& app, const std::vector<std::string>& args,
                                          const RunOptions& opts) {
    const vk::secrets::Scope known(given(opts));
    const std::string cmd = vk::secrets::mask_for_log(format_cmd(kToolName, shown_args(args, opts)), given(opts));
    logger()->info("[runner] run_cmd_with_logs: {}", cmd);
    const auto start = clock::now();
    auto spec = build_spec(kToolName, args, opts);
    // The output is not collected by vk::proc::run; it arrives line by line in on_line, and the
    // two keepers below hold what the answer or the failure needs.
    spec.capture = false;
    if (opts.timeout) spec.timeout = *opts.timeout;
    vk::text::EndsKeeper out(kStreamedAnswerBytes), err(vk::text::kErrorTextBytes);
    StreamLog record;
    spec.on_spawn = [](int pid) { logger()->debug("[runner] 子进程已启动, pid={}", pid); };
    spec.on_line = [&](const std::string& raw, bool is_err) {
        // A byte that is no UTF-8 (a folder name in Latin-1) is replaced, as in captured output:
        // dropping the line could drop the one cause of a failure. The line is masked as it arrives:
        // the answer keeps only the start and the end of a long output, and a cut inside a key
        // would leave a part of it that no later mask knows.
        std::string lossy = vk::secrets::mask(vk::text::utf8_lossy(raw));
        std::string_view line = lossy;
        // Output with CRLF line ends still carries the "\r" at this point.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The stripped copy goes to the log, the event and the error text, while the answer is
        // built from the unstripped line.
        std::string s = strip_ansi(line);
        const bool shown = !vk::text::blank(s);
        if (shown) {
            record.add(s);
            emit_stream_line(app, s);
        }
        // Standard output keeps its blank lines, so the answer has the layout of the original;
        // blank lines of standard error are dropped. Each kept line gets a "\n", even if the last
        // one had none.
        if (!is_err) {
            out.append(line);
            out.append("\n");
        } else if (shown) {
            err.append(s);
            err.append("\n");
        }
    };
    auto r = vk::proc::run(spec);
    // Called before the result is looked at, so the record is also finished after a failed start
    // or a time-out.
    record.finish();
    if (!r) {
        auto e = spawn_error_text(r.error(), spec.argv[0]);
        logger()->error("[runner] 启动 vostrelk 子进程失败: {}", e);
        return vk::fail("Failed to spawn vostrelk: " + e);
    }
    // Tested before the exit state, so a killed run is reported as a time-out and not by whatever
    // its standard error held.
    if (r->timed_out) {
        logger()->error("[runner] 命令超时 ({}s)，已终止: cmd={}", opts.timeout->count(), cmd);
        return vk::fail(fmt::format("命令超时 ({}s) 已终止: {}", opts.timeout->count(), cmd));
    }
    if (!r->success()) {
        // The lines were stripped and masked as they arrived, so only the outer white space is
        // left to remove.
        std::string e(vk::text::trim_unicode(err.str()));
        logger()->error("[runner] 命令执行失败: cmd={}, exit_code={}, 耗时={}s, stderr={}", cmd, option_text(r->code),
                        seconds_since(start), e.empty() ? "<empty>" : vk::secrets::mask_for_log(e, given(opts)));
        if (e.empty()) return vk::fail("Command failed with no error output");
        return vk::fail(e);
    }
    logger()->info("[runner] 命令执行成功: cmd={}, 耗时={}s, stdout_len={}, stderr_len={}", cmd, seconds_since(start),
                   out.total(), err.total());
    // A long output comes back with its middle missing; a caller that must parse all of it should
    // use run_cmd, which does not shorten its answer.
    return out.str();
}

}  // namespace commands::vostrelk_sdk::runner
