// The event records every subsystem reports with, and the two log helpers.
// Thread-safe: callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/app_handle.h"

namespace commands {

using json = nlohmann::ordered_json;

inline constexpr const char* kLogEvent = "deploy:log";
inline constexpr const char* kProgressEvent = "deploy:progress";
inline constexpr const char* kErrorEvent = "deploy:error";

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

// Sends one LogEvent with "line" only; a failed emit is dropped.
void emit_log(desktop::AppHandle& app, const std::string& line);
// Sends one LogEvent with "line", "i18n_key" and, when given, "i18n_params"; a failed emit is dropped.
void emit_i18n_log(desktop::AppHandle& app, const std::string& line, const std::string& key,
                   std::optional<json> params = std::nullopt);

void emit_progress(desktop::AppHandle& app, const ProgressEvent& ev);
void emit_error(desktop::AppHandle& app, const ErrorEvent& ev);

}  // namespace commands
