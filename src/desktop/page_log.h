// The back end's log records, sent to the pages as the event "log://log" so the
// front end can echo them to the web view's console.
#pragma once

#include <spdlog/sinks/sink.h>

#include <memory>

#include "desktop/app_handle.h"

namespace desktop {

// level: 1 trace, 2 debug, 3 info, 4 warn, 5 error (critical counts as error).
std::shared_ptr<spdlog::sinks::sink> make_page_log_sink(AppHandle& app);

}  // namespace desktop
