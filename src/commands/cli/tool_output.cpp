/*
 * Strips terminal sequences before testing for blankness, so a line holding nothing but colour
 * codes sends no event.
 */
#include "commands/cli/tool_output.h"

#include "commands/events.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/text.h"

namespace commands::cli {

void emit_tool_output(desktop::AppHandle& app, const std::string& text) {
    std::string line = vostrelk_sdk::runner::strip_ansi(text);
    if (vk::text::trim_unicode(line).empty()) return;
    commands::emit_plain_log(app, line);
}

}  // namespace commands::cli
