// Small text helpers shared by the subsystems.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk::text {

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view in);
bool is_valid_utf8(std::string_view in);
// ASCII white space trimmed at both ends.
std::string_view trim(std::string_view s);
// Unicode white space (ASCII, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_unicode(std::string_view s);
// Empty or only Unicode white space.
bool blank(std::string_view s);
// Lines of a child's output or a text file: split at line feeds, a carriage return before
// one dropped, no empty last line after a final line feed ("" has no lines).
std::vector<std::string> split_lines(std::string_view text);
// The longest prefix of at most `max_bytes` that ends on a character boundary.
std::string_view cut_utf8(std::string_view s, std::size_t max_bytes);
std::string to_lower_ascii(std::string_view s);
bool starts_with(std::string_view s, std::string_view p);
bool ends_with(std::string_view s, std::string_view p);
// %XX escapes decoded (and "+" as a blank for form data); a broken escape stays as written;
// bytes that are not UTF-8 come out as U+FFFD.
std::string percent_decode(std::string_view s, bool plus_is_space = false);
// Lowercase hex of bytes.
std::string hex_lower(std::string_view bytes);

}  // namespace vk::text
