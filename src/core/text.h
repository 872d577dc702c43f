// Small text helpers shared by the subsystems.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
// The longest suffix of at most `max_bytes` that starts on a character boundary.
std::string_view tail_utf8(std::string_view s, std::size_t max_bytes);
// What an error text keeps of a longer one (its start and end), wherever it came from.
inline constexpr std::size_t kErrorTextBytes = 8 * 1024;
// The mark that stands where a bounded text was cut.
inline constexpr std::string_view kCutMark = "...(截断)...";
// At most about `max_bytes`: the start and the end of a longer text with kCutMark between them,
// since a tool names the cause of a failure at one end or the other.
std::string keep_ends(std::string_view s, std::size_t max_bytes);

// keep_ends over a text that arrives piece by piece, in memory bounded by about twice `max_bytes`.
class EndsKeeper {
public:
    explicit EndsKeeper(std::size_t max_bytes) : head_cap_(max_bytes / 2), tail_cap_(max_bytes - max_bytes / 2) {}
    void append(std::string_view piece);
    // The whole text when it fit, else its start and end with kCutMark between.
    std::string str() const;
    bool empty() const { return total_ == 0; }
    std::size_t total() const { return total_; }

private:
    std::size_t head_cap_, tail_cap_;
    std::string head_, tail_;
    std::size_t total_ = 0;
};
std::string to_lower_ascii(std::string_view s);
bool starts_with(std::string_view s, std::string_view p);
bool ends_with(std::string_view s, std::string_view p);
// %XX escapes decoded (and "+" as a blank for form data); a broken escape stays as written;
// bytes that are not UTF-8 come out as U+FFFD.
std::string percent_decode(std::string_view s, bool plus_is_space = false);
// Lowercase hex of bytes.
std::string hex_lower(std::string_view bytes);

// A whole decimal number: one optional sign ("+", or "-" for a signed type) and then digits
// only, within the type's range. A second sign ("+-3", "-+3", "++3") is refused, as are
// blanks, an empty text and anything after the digits: the number readers of peers'
// answers, files and addresses all go through here so they agree on what a number is.
template <class T>
std::optional<T> parse_decimal(std::string_view s) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    const bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    const bool minus = std::is_signed_v<T> && !plus && !s.empty() && s.front() == '-';
    const std::string_view digits = minus ? s.substr(1) : s;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    T v{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace vk::text
