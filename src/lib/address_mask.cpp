/*
 * Copies text through while masking the parts of addresses that can hold secrets. The scan looks
 * for "://", walks back over the scheme and forward to the end of the address, then passes that
 * slice on to have its user information and query values replaced. Text between addresses is
 * copied as it stands.
 */
#include "lib/address_mask.h"

#include <array>
#include <cctype>

namespace vk {

namespace {

bool scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where an address inside running text ends: white space, quotes and brackets that never
// stand in an address unescaped, and the full-width punctuation of Chinese sentences.
std::size_t address_end(std::string_view t, std::size_t from) {
    static constexpr std::array<std::string_view, 8> wide = {"，", "。", "；", "、", "）", "】", "」", "："};
    for (std::size_t i = from; i < t.size(); ++i) {
        const char c = t[i];
        if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`')
            return i;
        // These marks are several bytes long in UTF-8, so whole sequences are compared; near the
        // end of the text the slice is merely shorter and does not match.
        for (auto w : wide)
            if (t.substr(i, w.size()) == w) return i;
    }
    return t.size();
}

// "a=1&b&c=" becomes "a=***&***&c=": a part without "=" may itself be a key and is masked whole,
// while an empty value stays empty.
std::string mask_query(std::string_view q) {
    std::string out;
    std::size_t start = 0;
    while (start <= q.size()) {
        auto amp = q.find('&', start);
        if (amp == std::string_view::npos) amp = q.size();
        auto part = q.substr(start, amp - start);
        if (!part.empty()) {
            auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                out += "***";
            } else {
                out += part.substr(0, eq + 1);
                if (eq + 1 < part.size()) out += "***";
            }
        }
        if (amp < q.size()) out += '&';
        start = amp + 1;
    }
    return out;
}

std::string mask_one(std::string_view a) {
    // a = "scheme://rest"
    const auto sep = a.find("://");
    std::string out(a.substr(0, sep + 3));
    std::string_view rest = a.substr(sep + 3);
    const auto auth_end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, auth_end);
    // The last "@" splits off the host, so "u:p@w@host" becomes "***@host" and no piece of the
    // password is left.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        out += "***";
        out += authority.substr(at);
    } else {
        out += authority;
    }
    rest = rest.substr(auth_end);
    // The fragment is cut off first, because a "?" after "#" starts no query.
    const auto frag = std::min(rest.find('#'), rest.size());
    const auto qm = rest.substr(0, frag).find('?');
    if (qm == std::string_view::npos) {
        out += rest;
        return out;
    }
    out += rest.substr(0, qm + 1);
    out += mask_query(rest.substr(qm + 1, frag - qm - 1));
    out += rest.substr(frag);
    return out;
}

}  // namespace

std::string mask_addresses(std::string_view text) {
    std::string out;
    std::size_t done = 0;
    std::size_t pos = 0;
    while ((pos = text.find("://", pos)) != std::string_view::npos) {
        // Stops at `done`, so input already written out is not taken again as a scheme.
        std::size_t start = pos;
        while (start > done && scheme_char(text[start - 1])) --start;
        if (start == pos || !std::isalpha(static_cast<unsigned char>(text[start]))) {
            pos += 3;
            continue;
        }
        const std::size_t end = address_end(text, pos + 3);
        out += text.substr(done, start - done);
        out += mask_one(text.substr(start, end - start));
        done = pos = end;
    }
    out += text.substr(done);
    return out;
}

}  // namespace vk
