// How the gateway and doctor commands cut a tool's output into log lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace commands::cli {

// Lines at "\n" (a "\r" before it dropped), trimmed of Unicode white space, blank ones left out.
std::vector<std::string> output_lines(std::string_view text);

}  // namespace commands::cli
