#include "commands/events.h"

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

void emit_log(desktop::AppHandle& app, const std::string& line) {
    (void)app.emit(kLogEvent, LogEvent{line, std::nullopt, std::nullopt}.to_json());
}

void emit_i18n_log(desktop::AppHandle& app, const std::string& line, const std::string& key,
                   std::optional<json> params) {
    (void)app.emit(kLogEvent, LogEvent{line, key, std::move(params)}.to_json());
}

void emit_progress(desktop::AppHandle& app, const ProgressEvent& ev) { (void)app.emit(kProgressEvent, ev.to_json()); }
void emit_error(desktop::AppHandle& app, const ErrorEvent& ev) { (void)app.emit(kErrorEvent, ev.to_json()); }

}  // namespace commands
