// The application log: standard output and a size-rotated file "logs", one
// spdlog logger per module-path target. Thread-safe.
#pragma once

#include <spdlog/spdlog.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vk::log {

inline constexpr std::size_t kMaxFileBytes = 5'000'000;
inline constexpr int kKeptRotated = 4;
// The most one record keeps of its text (its start and end).
inline constexpr std::size_t kMaxRecordBytes = 64 * 1024;

struct Config {
    std::filesystem::path log_dir;  // empty: standard output only
    bool to_stdout = true;
};

// Sets up the two targets. Loggers made before keep working and pick up the sinks.
void init(const Config& cfg);

// The logger of one module-path target, e.g. "vostrelk_app_lib::commands::app_settings".
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Extra sink for every logger (tests capture the log with it).
void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);

// The level a target is held to: Warn for the HTTP and window libraries, Info otherwise.
spdlog::level::level_enum level_for(std::string_view target);

// The file sink alone, for tests of the rotation.
spdlog::sink_ptr make_rotating_file_sink(const std::filesystem::path& file, std::size_t max_bytes, int kept);

}  // namespace vk::log
