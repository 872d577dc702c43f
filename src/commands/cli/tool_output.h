// A line of the tool's own output for the front end: terminal sequences removed, blank lines dropped.
#pragma once

#include <string>

#include "desktop/app_handle.h"

namespace commands::cli {

// Sends the text stripped of terminal sequences (untrimmed) on "deploy:log" when it is
// not blank, and records it in the application log as emit_plain_log does. Thread-safe.
void emit_tool_output(desktop::AppHandle& app, const std::string& text);

}  // namespace commands::cli
