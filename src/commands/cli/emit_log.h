// The plain log line for the front end: terminal sequences removed, blank lines dropped.
#pragma once

#include <string>

#include "desktop/app_handle.h"

namespace commands::cli {

// Sends the text stripped of terminal sequences (untrimmed) on "deploy:log" when it is
// not blank; writes nothing to the application log. Thread-safe.
void emit_log(desktop::AppHandle& app, const std::string& text);

}  // namespace commands::cli
