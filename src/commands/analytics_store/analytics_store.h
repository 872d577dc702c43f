// The local queue of analytics events whose sending failed: "analytics/pending.ndjson"
// in the application data folder, appended by the front end and read back at start.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"

namespace commands::analytics_store {

inline constexpr std::uint64_t kMaxBytes = 2 * 1024 * 1024;

// Creates the "analytics" folder on every call.
vk::result<std::string> store_file_path();
vk::status analytics_store_append(const std::string& lines);
vk::result<std::string> analytics_store_read_pending();
vk::status analytics_store_clear();

}  // namespace commands::analytics_store
