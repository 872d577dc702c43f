/*
 * Cuts a text into trimmed, non-blank lines by walking from newline to newline: "a\r\n\n b" gives
 * "a" and "b".
 */
#include "commands/cli/lines.h"

#include "core/text.h"

namespace commands::cli {

std::vector<std::string> output_lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = vk::text::trim_unicode(line);
        if (!line.empty()) out.emplace_back(line);
        // The last line needs no newline; it has been added by now.
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

}  // namespace commands::cli
