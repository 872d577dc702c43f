// The application's own preferences file and the process-wide flags.
#pragma once

#include <atomic>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace commands::app_settings {

// Set once to true, never cleared; sequentially consistent.
inline std::atomic<bool> EXIT_REQUESTED{false};
inline std::atomic<bool> SKIP_NPM_INSTALL{false};
inline std::atomic<bool> SKIP_DOCTOR_FIX{false};
inline std::atomic<bool> GA4_DEBUG_MODE{false};

struct AppSettings {
    bool close_to_tray = true;
    bool news_push_enabled = true;
    json to_json() const;
};

vk::result<std::string> settings_path();
// Never fails: a missing or damaged file yields the defaults.
AppSettings read_settings();
// Stores one setting. A damaged file is kept beside it as "app_settings.json.damaged-<time>"
// and a valid file holding the defaults and this change takes its place; a file that cannot
// be read at all is left alone and the change refused.
vk::status set_app_setting(const std::string& key, bool value);

}  // namespace commands::app_settings
