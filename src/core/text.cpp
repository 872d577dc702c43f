/*
 * Byte-level text helpers: checking and repairing UTF-8, trimming, cutting to a size, decoding
 * percent escapes, writing hex and splitting lines. seq_len decides what a valid sequence is, and
 * utf8_lossy and is_valid_utf8 walk the text by its answer. The cutting functions look only at
 * lead and continuation bits, so they keep valid text valid but do not repair broken input.
 * EndsKeeper builds a start, mark and end result like that of keep_ends for text that arrives in
 * pieces. The functions returning a string_view point into the caller's bytes, which must outlive
 * the result.
 */
#include "core/text.h"

#include <algorithm>
#include <cctype>

namespace vk::text {

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when invalid.
std::size_t seq_len(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else
        return 0;
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // counts as invalid.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong forms: C0 80 would decode to 0, which fits in one byte.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
    // Surrogate halves and values past the last code point are not characters, even when their
    // bits are well formed.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}
}  // namespace

std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t n = seq_len(in, i);
        // One replacement character stands for the bad byte and the continuation bytes after it:
        // E2 82 41 becomes U+FFFD and "A".
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            // Skip continuation bytes that belonged to the broken sequence.
            while (i < in.size() && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80 && seq_len(in, i) == 0) ++i;
        } else {
            out.append(in.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view in) {
    for (std::size_t i = 0; i < in.size();) {
        std::size_t n = seq_len(in, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

namespace {
// Byte length of a Unicode white-space character at the front (or back) of s, else 0.
std::size_t ws_front(std::string_view s) {
    static constexpr std::string_view multi[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8",
                                                 "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    if (s.empty()) return 0;
    char c = s[0];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (auto m : multi)
        if (s.substr(0, m.size()) == m) return m.size();
    // E2 80 80 to E2 80 8A are the spaces U+2000 to U+200A.
    if (s.size() >= 3 && s[0] == '\xE2' && s[1] == '\x80' && static_cast<unsigned char>(s[2]) >= 0x80 &&
        static_cast<unsigned char>(s[2]) <= 0x8A)
        return 3;
    return 0;
}
std::size_t ws_back(std::string_view s) {
    // The match must fill the whole suffix, so a lone A0 is not taken for a space, while C2 A0 is
    // found at n = 2.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (ws_front(s.substr(s.size() - n)) == n) return n;
    return 0;
}
}  // namespace

std::string_view trim_unicode(std::string_view s) {
    while (std::size_t n = ws_front(s)) s.remove_prefix(n);
    while (std::size_t n = ws_back(s)) s.remove_suffix(n);
    return s;
}

std::string_view cut_utf8(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    // s[end] is the first byte dropped; while it is a continuation byte the cut lies inside a
    // character and moves back. "a" plus a three-byte character, cut to 2, gives "a".
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

std::string_view tail_utf8(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    // Moves forward, not back, so the result never exceeds max_bytes.
    std::size_t start = s.size() - max_bytes;
    while (start < s.size() && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) ++start;
    return s.substr(start);
}

std::string keep_ends(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return std::string(s);
    // An odd limit gives its spare byte to the tail: 5 splits into 2 and 3. The cut mark comes on
    // top of max_bytes.
    const std::size_t half = max_bytes / 2;
    std::string out(cut_utf8(s, half));
    out += kCutMark;
    out += tail_utf8(s, max_bytes - half);
    return out;
}

namespace {
// Without a character at the end whose rest was cut off.
std::string_view whole_characters(std::string_view s) {
    std::size_t i = s.size();
    int back = 0;
    while (i > 0 && back < 4 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i, ++back;
    if (i == 0) return s.substr(0, s.size() - back);
    const auto lead = static_cast<unsigned char>(s[i - 1]);
    const int len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // The last lead byte tells how long its character should be; with E2 82 at the end, 2 of 3
    // bytes are there and both are dropped.
    return back + 1 < len ? s.substr(0, i - 1) : s;
}
}  // namespace

void EndsKeeper::append(std::string_view piece) {
    total_ += piece.size();
    // The head fills first and is never changed again; it may stop in the middle of a character,
    // which str puts right.
    if (head_.size() < head_cap_) {
        const std::size_t k = std::min(piece.size(), head_cap_ - head_.size());
        head_.append(piece.substr(0, k));
        piece.remove_prefix(k);
    }
    if (piece.empty()) return;
    tail_.append(piece);
    // Trimmed only now and then, so a long run of small pieces stays linear.
    if (tail_.size() > 2 * tail_cap_) tail_.erase(0, tail_.size() - tail_cap_);
}

std::string EndsKeeper::str() const {
    // Nothing has been dropped up to this size, so joining the two parts restores the text
    // exactly, even a character split between them.
    if (total_ <= head_cap_ + tail_cap_) return head_ + tail_;
    std::string out(whole_characters(head_));
    out += kCutMark;
    // tail_ can hold up to twice its cap between trims: with both caps at 4 and 10 bytes appended
    // it holds 6, and the last 4 are used.
    std::string_view tail = tail_utf8(tail_, tail_cap_);
    // The kept tail may have been trimmed inside a character.
    while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80) tail.remove_prefix(1);
    out += tail;
    return out;
}

std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, hence the cast for bytes above 0x7F.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
    // Without the size check the subtraction would wrap around for a short s.
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string percent_decode(std::string_view s, bool plus_is_space) {
    std::string raw;
    raw.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (plus_is_space && s[i] == '+') {
            raw.push_back(' ');
            continue;
        }
        // Needs two characters after the percent sign; an incomplete or non-hex escape such as
        // "%4" or "%zz" stays as written.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                raw.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        raw.push_back(s[i]);
    }
    // Escapes can produce any bytes, so the result is repaired only once all are decoded: "%C3%A9"
    // becomes one character, "%FF" becomes U+FFFD.
    return utf8_lossy(raw);
}

std::string hex_lower(std::string_view bytes) {
    static constexpr char d[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so the shift gives an index from 0 to 15 for bytes above 0x7F too.
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

bool blank(std::string_view s) { return trim_unicode(s).empty(); }

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // A final newline adds no empty line, but empty lines in between are kept: "a\r\n\nb\n" gives
    // "a", "" and "b".
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Only a carriage return before a newline belongs to the line end; one at the end of an
        // unfinished last line is kept.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

}  // namespace vk::text
