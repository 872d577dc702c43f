#include "core/address_mask.h"

#include <array>
#include <cctype>
#include <vector>

#include "core/secrets.h"

namespace vk {

namespace {

bool scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Where an address inside running text ends: white space, quotes and brackets that never
// stand in an address unescaped, and the full-width punctuation of Chinese sentences.
std::size_t address_end(std::string_view t, std::size_t from) {
    static constexpr std::array<std::string_view, 8> wide = {"，", "。", "；", "、", "）", "】", "」", "："};
    for (std::size_t i = from; i < t.size(); ++i) {
        const char c = t[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`')
            return i;
        for (auto w : wide)
            if (t.substr(i, w.size()) == w) return i;
    }
    return t.size();
}

// Which parts of an address a mask replaces: every query value, or only those under a
// credential name. The user information goes in both.
enum class Values { all, credentials };

// The parts of one address ("scheme://rest") that are credentials, as byte ranges.
struct Parts {
    bool has_user = false;
    std::size_t user_begin = 0, user_end = 0;
    std::vector<std::pair<std::size_t, std::size_t>> values;  // query values to mask
};

Parts parts_of(std::string_view a, Values which) {
    Parts p;
    const auto from = a.find("://") + 3;
    const auto auth_end = std::min(a.find_first_of("/?#", from), a.size());
    if (auto at = a.substr(from, auth_end - from).rfind('@'); at != std::string_view::npos) {
        p.has_user = true;
        p.user_begin = from;
        p.user_end = from + at;
    }
    const auto frag = std::min(a.find('#', auth_end), a.size());
    const auto qm = a.substr(0, frag).find('?', auth_end);
    if (qm == std::string_view::npos) return p;
    for (std::size_t start = qm + 1; start <= frag;) {
        const auto amp = std::min(a.find('&', start), frag);
        const auto part = a.substr(start, amp - start);
        const auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (!part.empty() && which == Values::all) p.values.emplace_back(start, amp);
        } else if (eq + 1 < part.size() && (which == Values::all || vk::secrets::is_secret_name(part.substr(0, eq)))) {
            p.values.emplace_back(start + eq + 1, amp);
        }
        start = amp + 1;
    }
    return p;
}

std::string mask_one(std::string_view a, Values which) {
    const Parts p = parts_of(a, which);
    std::string out;
    std::size_t done = 0;
    auto cut = [&](std::size_t b, std::size_t e) {
        out += a.substr(done, b - done);
        out += "***";
        done = e;
    };
    if (p.has_user) cut(p.user_begin, p.user_end);
    for (const auto& [b, e] : p.values) cut(b, e);
    out += a.substr(done);
    return out;
}

// Calls `each(start, end)` for every address inside `text`, in order.
template <class F>
void for_each_address(std::string_view text, F each) {
    std::size_t done = 0;
    std::size_t pos = 0;
    while ((pos = text.find("://", pos)) != std::string_view::npos) {
        std::size_t start = pos;
        while (start > done && scheme_char(text[start - 1])) --start;
        if (start == pos || !std::isalpha(static_cast<unsigned char>(text[start]))) {
            pos += 3;
            continue;
        }
        const std::size_t end = address_end(text, pos + 3);
        each(start, end);
        done = pos = end;
    }
}

std::string mask_all(std::string_view text, Values which) {
    std::string out;
    std::size_t done = 0;
    for_each_address(text, [&](std::size_t start, std::size_t end) {
        out += text.substr(done, start - done);
        out += mask_one(text.substr(start, end - start), which);
        done = end;
    });
    out += text.substr(done);
    return out;
}

}  // namespace

std::string mask_addresses(std::string_view text) { return mask_all(text, Values::all); }

std::string mask_address_credentials(std::string_view text) { return mask_all(text, Values::credentials); }

std::string with_peer(std::string_view error, std::string_view url) {
    return std::string(error) + " (" + mask_addresses(url) + ")";
}

std::vector<std::string> address_credentials(std::string_view text) {
    std::vector<std::string> out;
    for_each_address(text, [&](std::size_t start, std::size_t end) {
        const auto a = text.substr(start, end - start);
        const Parts p = parts_of(a, Values::credentials);
        if (p.user_end > p.user_begin) {
            // "user:password" gives the password; a lone user name is the key of some services.
            const auto user = a.substr(p.user_begin, p.user_end - p.user_begin);
            const auto colon = user.find(':');
            out.emplace_back(colon == std::string_view::npos ? user : user.substr(colon + 1));
        }
        for (const auto& [b, e] : p.values) out.emplace_back(a.substr(b, e - b));
    });
    return out;
}

}  // namespace vk
