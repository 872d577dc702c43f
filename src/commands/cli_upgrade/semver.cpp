/*
 * Parses strict semantic versions and orders them. Parsing cuts off the build part, then the
 * pre-release part, and reads what remains as exactly three numbers; a fault anywhere yields no
 * version at all. Comparison goes through the numbers, the pre-release and the build in turn, and
 * stops at the first difference.
 */
#include "commands/cli_upgrade/semver.h"

#include <limits>

namespace commands::cli_upgrade {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return !s.empty();
}

// Refuses empty text, signs, leading zeros such as "01" and values beyond 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so v cannot wrap: with v = 1844674407370955161 the digit 5
        // still fits and gives the maximum, while 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// An empty piece, as in "a..b" or after a trailing dot, fails the whole list. numeric_rule bans
// "01" but not "0a".
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto dot = s.find('.', start);
        auto id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return std::nullopt;
        for (char c : id)
            if (!is_ident_char(c)) return std::nullopt;
        if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

int cmp_u(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Numeric identifiers rank below others. Two numeric ones compare by length, then by text, so 9 <
// 10 holds at any length without conversion.
int cmp_ident(const std::string& a, const std::string& b) {
    bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (na) return -1;
    if (nb) return 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int cmp_list(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (int c = cmp_ident(a[i], b[i])) return c;
    // With a common prefix the shorter list is lower: "alpha" < "alpha.1".
    return cmp_u(a.size(), b.size());
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    // The plus is sought first because build metadata may contain dashes: in "1.0.0+a-b" there is
    // no pre-release.
    auto plus = text.find('+');
    std::string_view core_pre = text.substr(0, plus);
    if (plus != std::string_view::npos) {
        auto b = identifiers(text.substr(plus + 1), false);
        if (!b) return std::nullopt;
        v.build = std::move(*b);
    }
    auto dash = core_pre.find('-');
    std::string_view core = core_pre.substr(0, dash);
    if (dash != std::string_view::npos) {
        auto p = identifiers(core_pre.substr(dash + 1), true);
        if (!p) return std::nullopt;
        v.pre = std::move(*p);
    }
    std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.', start);
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(core.substr(start, i < 2 ? dot - start : std::string_view::npos));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        start = dot + 1;
    }
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    if (int c = cmp_u(a.major, b.major)) return c;
    if (int c = cmp_u(a.minor, b.minor)) return c;
    if (int c = cmp_u(a.patch, b.patch)) return c;
    // A release ranks above its own pre-releases: 2.0.0 > 2.0.0-rc.1.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (int c = cmp_list(a.pre, b.pre)) return c;
    return cmp_list(a.build, b.build);
}

}  // namespace commands::cli_upgrade
