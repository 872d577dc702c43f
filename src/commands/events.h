// The event records every subsystem reports with, and the two log helpers.
// Thread-safe: callable from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "commands/texts.h"
#include "core/json.h"
#include "desktop/app_handle.h"

namespace commands {

struct LogEvent {
    std::string line;
    std::optional<std::string> i18n_key;
    std::optional<json> i18n_params;
    json to_json() const;
};

struct ProgressEvent {
    std::uint32_t step = 0;
    double percent = 0;
    double speed_kbps = 0;
    json to_json() const;
};

struct ErrorEvent {
    std::uint32_t step = 0;
    std::string message;
    json to_json() const;
};

// Every line sent on "deploy:log" is recorded in the application log here, once: the page records
// only the lines it writes itself.
//
// Sends one LogEvent with "line" only (no key: every language shows it as it is), and logs the
// line; a failed emit is dropped.
void emit_plain_log(desktop::AppHandle& app, const std::string& line);
// The same for a line of a tool's streamed output, which the stream's own StreamLog records.
void emit_stream_line(desktop::AppHandle& app, const std::string& line);
// Sends one LogEvent with the key's text filled with the values as "line", the key as "i18n_key"
// and, when given, the values as "i18n_params", and logs the line; a failed emit is dropped.
// The page fills the key's text with the same values, so they must fill it: a placeholder without
// a value is told to the application handle (AppHandle::unfilled_log_line), on which a test fails.
void emit_i18n_log(desktop::AppHandle& app, texts::Key key, std::optional<json> params = std::nullopt);
// The same with the log's own line, for a line that says more than the key's text (the log's
// indentation, a detail the page leaves out, figures the page rounds itself). The page shows that
// line where the values do not fill the key's text (the speed test's summary, sent under its
// measurement's key with other names), so they are not held to it.
void emit_i18n_log_with_line(desktop::AppHandle& app, const std::string& line, texts::Key key,
                             std::optional<json> params = std::nullopt);

// The log's record of one tool's streamed lines: its first lines and its last ones, with the count
// of those left out between them, so one command that prints a hundred thousand lines cannot push
// the days before out of the rotating log.
class StreamLog {
public:
    static constexpr std::size_t kHeadLines = 100;
    static constexpr std::size_t kTailLines = 50;
    void add(const std::string& line);
    // Logs the last lines and what was left out; at the end of the stream.
    void finish();

private:
    std::size_t seen_ = 0;
    std::deque<std::string> tail_;
};

void emit_progress(desktop::AppHandle& app, const ProgressEvent& ev);
void emit_error(desktop::AppHandle& app, const ErrorEvent& ev);

}  // namespace commands
