/*
 * Turns log lines, progress and errors into JSON events, and writes log lines to the application
 * log as well. emit_i18n_log() fills the key's text and passes the result to
 * emit_i18n_log_with_line(), which logs and sends it. Streamed output takes two separate calls,
 * emit_stream_line() to send and StreamLog::add() to record, and finish() must follow the last
 * line or the held tail is never logged.
 */
#include "commands/events.h"

#include <algorithm>
#include <vector>

#include "core/logging.h"
#include "desktop/event_names.h"

namespace commands {

json LogEvent::to_json() const {
    json o;
    o["line"] = line;
    if (i18n_key) o["i18n_key"] = *i18n_key;
    if (i18n_params) o["i18n_params"] = *i18n_params;
    return o;
}

json ProgressEvent::to_json() const {
    json o;
    o["step"] = step;
    o["percent"] = percent;
    o["speed_kbps"] = speed_kbps;
    return o;
}

json ErrorEvent::to_json() const {
    json o;
    o["step"] = step;
    o["message"] = message;
    return o;
}

namespace {
auto deploy_logger() { return vk::log::get("vostrelk_app_lib::commands::deploy"); }
}  // namespace

void emit_plain_log(desktop::AppHandle& app, const std::string& line) {
    deploy_logger()->info("[deploy] {}", line);
    emit_stream_line(app, line);
}

void emit_stream_line(desktop::AppHandle& app, const std::string& line) {
    (void)app.emit(desktop::events::kDeployLog, LogEvent{line, std::nullopt, std::nullopt}.to_json());
}

void emit_i18n_log(desktop::AppHandle& app, texts::Key key, std::optional<json> params) {
    // Without parameters, or with ones that are no JSON object, each placeholder counts as
    // missing. The line is still logged and sent after the report.
    std::vector<std::string> missing;
    for (auto& name : texts::placeholders(key.text()))
        if (!params || !params->is_object() || !params->contains(name)) missing.push_back(std::move(name));
    if (!missing.empty()) app.unfilled_log_line(key.name(), missing);
    const std::string line = params ? texts::format(key, *params) : texts::format(key);
    emit_i18n_log_with_line(app, line, key, std::move(params));
}

void emit_i18n_log_with_line(desktop::AppHandle& app, const std::string& line, texts::Key key,
                             std::optional<json> params) {
    deploy_logger()->info("[deploy] {}", line);
    (void)app.emit(desktop::events::kDeployLog, LogEvent{line, std::string(key.name()), std::move(params)}.to_json());
}

void StreamLog::add(const std::string& line) {
    // Counts the lines past the head too, because finish() works out the gap from the total.
    if (++seen_ <= kHeadLines) {
        deploy_logger()->info("[deploy] {}", line);
        return;
    }
    tail_.push_back(line);
    if (tail_.size() > kTailLines) tail_.pop_front();
}

void StreamLog::finish() {
    // After 400 lines this is 400 - 100 - 50 = 250; after 120 it is 120 - 100 - 20 = 0 and no gap
    // line is written. min() keeps the unsigned subtraction from wrapping on a short stream: 30 -
    // 30 - 0 = 0.
    const std::size_t left_out = seen_ - std::min(seen_, kHeadLines) - tail_.size();
    if (left_out > 0) deploy_logger()->info("[deploy] ... {} 行输出未写入日志 ...", left_out);
    for (const auto& l : tail_) deploy_logger()->info("[deploy] {}", l);
    // Clearing both lets the same object record another stream with a fresh head.
    tail_.clear();
    seen_ = 0;
}

void emit_progress(desktop::AppHandle& app, const ProgressEvent& ev) {
    (void)app.emit(desktop::events::kDeployProgress, ev.to_json());
}
void emit_error(desktop::AppHandle& app, const ErrorEvent& ev) {
    (void)app.emit(desktop::events::kDeployError, ev.to_json());
}

}  // namespace commands
