#include "commands/texts.h"

#include <cctype>
#include <cmath>

namespace commands::texts {

namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool placeholder_name(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!word_char(c)) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string shown(const nlohmann::ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) {
        // A whole number reads without a fraction on the page ("3", not "3.0").
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return std::to_string(static_cast<long long>(d));
    }
    return v.dump();
}

}  // namespace

std::string fill(std::string_view text, const nlohmann::ordered_json& values) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' && i + 1 < text.size() && std::string_view("{}'").find(text[i + 1]) != std::string_view::npos) {
            if (text[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            const auto end = text.find('\'', i + 1);
            if (end == std::string_view::npos) return out.append(text.substr(i));
            out.append(text.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == '{') {
            const auto end = text.find('}', i);
            const auto name =
                end == std::string_view::npos ? std::string_view{} : trim(text.substr(i + 1, end - i - 1));
            const auto* value = placeholder_name(name) && values.is_object() && values.contains(std::string(name))
                                    ? &values.at(std::string(name))
                                    : nullptr;
            if (!value) {
                const auto stop = end == std::string_view::npos ? text.size() : end + 1;
                out.append(text.substr(i, stop - i));
                i = stop;
                continue;
            }
            out += shown(*value);
            i = end + 1;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace commands::texts
