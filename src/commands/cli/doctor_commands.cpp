/*
 * Runs the tool's doctor on the blocking pool and reports the outcome to the front end. run_doctor
 * decodes the captured output, strips its terminal sequences and hands it to parse_doctor_report,
 * which cuts the box-drawn text into sections and has build_doctor_check grade them one by one.
 * run_doctor_fix parses nothing: it forwards the output and answers with the exit result. In both,
 * a run that could not be carried out is an error, while a run that finished with a bad exit code
 * still gives a value.
 */
#include "commands/cli/doctor_commands.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include "commands/cli/lines.h"
#include "commands/cli/tool_output.h"
#include "commands/events.h"
#include "commands/vostrelk_sdk/doctor.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/logging.h"
#include "core/runtime.h"
#include "core/secrets.h"
#include "core/text.h"

namespace commands::cli {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::cli"); }

constexpr std::string_view kDiamond = "\u25C7";
constexpr std::string_view kVertical = "\u2502";
constexpr std::string_view kHorizontal = "\u2500";
constexpr std::size_t kMessageMax = 120;

// Gives one digit after the point, so 12.34 becomes "12.3".
std::string one_decimal(double secs) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", secs);
    return buf;
}

// A plain substring search: "fail" is also found inside "failed". Case matters here, so the caller
// lower-cases the text first.
bool contains_any(const std::string& hay, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (hay.find(w) != std::string::npos) return true;
    return false;
}

// Removes the mark as often as it repeats at the chosen end. The mark must not be empty, since an
// empty one would match forever without shortening the text.
std::string_view strip_all(std::string_view s, std::string_view mark, bool front) {
    while (front ? vk::text::starts_with(s, mark) : vk::text::ends_with(s, mark))
        front ? s.remove_prefix(mark.size()) : s.remove_suffix(mark.size());
    return s;
}

std::string decode(const std::string& bytes) { return vk::text::utf8_lossy(bytes); }

void emit_lines(desktop::AppHandle& app, std::string_view text) {
    for (const auto& l : output_lines(text)) emit_tool_output(app, l);
}

// Waits for the callable to finish on the pool and turns an exception into an error. A callable
// that returns a result itself gives a nested one: the outer level says whether it threw, the
// inner one whether its work succeeded, and callers have to test both.
template <class F>
auto on_blocking_pool(F&& f) -> vk::result<std::invoke_result_t<F>> {
    try {
        return vk::Runtime::instance().spawn_blocking(std::forward<F>(f)).get();
    } catch (const std::exception& e) {
        return vk::fail(std::string(e.what()));
    } catch (...) {
        return vk::fail(std::string("unknown error"));
    }
}

}  // namespace

json DoctorCheckItem::to_json() const { return {{"check", check}, {"status", status}, {"message", message}}; }

DoctorCheckItem build_doctor_check(const std::string& title, const std::vector<std::string>& lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
    }
    // The marker words are ASCII, so ASCII lower-casing is all the search needs.
    const std::string search = vk::text::to_lower_ascii(joined);
    std::string status = "pass";
    // Failure words are tested before warning words, so a section holding both "skip" and
    // "missing" is a "fail". A section without content matches nothing and stays "pass" with an
    // empty message.
    if (contains_any(search, {"error", "fail", "fix:", "missing", "not present", "not ready"}))
        status = "fail";
    else if (contains_any(search, {"warn", "skip"}))
        status = "warn";

    std::string message;
    for (const auto& l : lines) {
        // Advice lines beginning with "Fix" and list lines beginning with "-" still count for the
        // status above, but do not serve as the message.
        if (l.empty() || vk::text::starts_with(l, "Fix") || vk::text::starts_with(l, "-")) continue;
        message = l;
        break;
    }
    // Masked before the cut, which would leave a part of a key that no later mask knows.
    if (message.size() > kMessageMax) message = vk::secrets::mask(message);
    // Lengths are in bytes: the ellipsis takes 3 in UTF-8, so at most 117 bytes of text plus the
    // mark stay within 120. cut_utf8 is used because a plain cut could split a character.
    if (message.size() > kMessageMax) message = std::string(vk::text::cut_utf8(message, kMessageMax - 3)) + "\u2026";
    return {title, status, message};
}

std::vector<DoctorCheckItem> parse_doctor_report(std::string_view report) {
    std::vector<DoctorCheckItem> items;
    std::vector<std::string> collected;
    std::optional<std::string> section;
    for (const auto& raw : output_lines(report)) {
        std::string_view line = raw;
        if (vk::text::starts_with(line, kDiamond)) {
            // A new heading is what closes the section before it, so the finished one is built
            // here and its lines cleared for the next.
            if (section) {
                items.push_back(build_doctor_check(*section, collected));
                collected.clear();
            }
            std::string_view t = vk::text::trim_unicode(strip_all(line, kDiamond, true));
            // The heading's trailing rule is cut at its first dash: "◇  Gateway ───╮" gives
            // "Gateway".
            auto rule = t.find(kHorizontal);
            if (rule != std::string_view::npos) t = t.substr(0, rule);
            section = std::string(vk::text::trim_unicode(t));
        } else if (vk::text::starts_with(line, "\u251C") || vk::text::starts_with(line, "\u2514") ||
                   vk::text::starts_with(line, "\u250C")) {
            continue;
        } else if (vk::text::starts_with(line, kVertical)) {
            // Frame bars are taken off both ends before trimming, so a row with nothing between
            // its bars comes out empty and is dropped.
            std::string_view c = vk::text::trim_unicode(strip_all(strip_all(line, kVertical, true), kVertical, false));
            if (!c.empty()) collected.emplace_back(c);
        } else if (section) {
            // Text outside the frame belongs to the section last opened; before the first heading
            // it is ignored.
            collected.emplace_back(line);
        }
    }
    // No heading follows the last section, so it is closed here.
    if (section) items.push_back(build_doctor_check(*section, collected));
    return items;
}

vk::result<std::vector<DoctorCheckItem>> run_doctor(desktop::AppHandle& app) {
    commands::emit_i18n_log(app, "cli.doctor_running");
    const auto start = std::chrono::steady_clock::now();
    // The clock started before the task was queued, so the reported time includes any wait for a
    // pool thread.
    auto task = on_blocking_pool([] { return vostrelk_sdk::doctor::run_non_interactive(); });
    if (!task) return vk::fail("doctor task panicked: " + task.error());
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger()->info("[cli] run_doctor 耗时: {}s", one_decimal(secs));
    // The page rounds the figure it is sent; the log's line shows it rounded.
    commands::emit_i18n_log_with_line(
        app, commands::texts::format("cli.doctor_elapsed", {{"elapsed_secs", one_decimal(secs)}}), "cli.doctor_elapsed",
        json{{"elapsed_secs", secs}});
    auto& run = *task;
    if (!run) {
        logger()->warn("[cli] run_doctor 失败: {}", run.error());
        commands::emit_i18n_log(app, "cli.doctor_failed", json{{"error", run.error()}});
        return vk::fail(run.error());
    }
    // Standard error is appended after standard output, so sections printed to either stream are
    // parsed; the line break keeps the last line of one from joining the first line of the other.
    const std::string combined = decode(run->out) + "\n" + decode(run->err);
    auto items = parse_doctor_report(vostrelk_sdk::runner::strip_ansi(combined));
    // The exit code decides only when no section was recognised; otherwise the sections' own
    // statuses stand, even after a non-zero exit.
    if (items.empty()) {
        if (run->success())
            items.push_back({"doctor", "pass", "Check passed"});
        else
            items.push_back({"doctor", "fail", "Check failed"});
    }
    emit_lines(app, combined);
    return items;
}

vk::result<bool> run_doctor_fix(desktop::AppHandle& app) {
    commands::emit_i18n_log(app, "cli.doctor_fix_running");
    const auto start = std::chrono::steady_clock::now();
    auto task = on_blocking_pool([] { return vostrelk_sdk::doctor::run_fix_non_interactive(); });
    if (!task) return vk::fail("doctor --fix task panicked: " + task.error());
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger()->info("[cli] run_doctor_fix 耗时: {}s", one_decimal(secs));
    auto& run = *task;
    if (!run) {
        logger()->warn("[cli] run_doctor_fix 失败: {}", run.error());
        commands::emit_i18n_log(app, "cli.doctor_fix_failed", json{{"error", run.error()}});
        return vk::fail(run.error());
    }
    const std::string out = decode(run->out), err = decode(run->err);
    emit_lines(app, out);
    emit_lines(app, err);
    if (run->success()) {
        commands::emit_i18n_log(app, "cli.doctor_fix_done");
        return true;
    }
    // Only standard error goes into the summary. The result is false rather than an error, because
    // the doctor did run and its output has already been sent.
    const std::string text = "doctor --fix 退出码非零: " + std::string(vk::text::trim_unicode(err));
    logger()->warn("[cli] {}", text);
    emit_tool_output(app, text);
    return false;
}

}  // namespace commands::cli
