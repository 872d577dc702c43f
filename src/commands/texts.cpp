/*
 * Fills "{name}" placeholders in a text from a JSON object, and lists the names a text uses. Both
 * jobs run on one scanner, walk, which cuts the text into literal runs and names and passes them
 * to two callbacks in text order, so the two cannot differ on quoting or on what counts as a name.
 */
#include "commands/texts.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace commands::texts {

namespace {

// isalnum is undefined for negative values, which the bytes of non-ASCII text can be as plain
// char, hence the cast.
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

std::string shown(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) {
        // A whole number reads without a fraction on the page ("3", not "3.0").
        const double d = v.get<double>();
        // The bound keeps the cast within long long. 3.0 gives "3", while 2.5 goes on to dump().
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return std::to_string(static_cast<long long>(d));
    }
    return v.dump();
}

}  // namespace

namespace {

// Reads `text` as the page reads its texts: literal runs go to `literal`, each "{name}" to
// `placeholder` (which answers false to keep the braces as written).
template <class Literal, class Placeholder>
void walk(std::string_view text, Literal&& literal, Placeholder&& placeholder) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // An apostrophe before any other character is plain text, as in "don't". A doubled one
        // gives a single apostrophe, and '{a}' gives {a} without asking for a value.
        if (c == '\'' && i + 1 < text.size() && std::string_view("{}'").find(text[i + 1]) != std::string_view::npos) {
            if (text[i + 1] == '\'') {
                literal(std::string_view("'"));
                i += 2;
                continue;
            }
            const auto end = text.find('\'', i + 1);
            // With no closing apostrophe the rest is literal, the opening one included.
            if (end == std::string_view::npos) return literal(text.substr(i));
            literal(text.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == '{') {
            const auto end = text.find('}', i);
            const auto name =
                end == std::string_view::npos ? std::string_view{} : trim(text.substr(i + 1, end - i - 1));
            // An unclosed brace makes the rest of the text one literal run. A name with other
            // characters, such as "{a b}", never reaches the callback and keeps its braces.
            const auto stop = end == std::string_view::npos ? text.size() : end + 1;
            if (!placeholder_name(name) || !placeholder(name)) literal(text.substr(i, stop - i));
            i = stop;
            continue;
        }
        literal(text.substr(i, 1));
        ++i;
    }
}

}  // namespace

std::string fill(std::string_view text, const json& values) {
    std::string out;
    walk(
        text, [&](std::string_view run) { out.append(run); },
        [&](std::string_view name) {
            if (!values.is_object() || !values.contains(std::string(name))) return false;
            out += shown(values.at(std::string(name)));
            return true;
        });
    return out;
}

std::vector<std::string> placeholders(std::string_view text) {
    std::vector<std::string> names;
    walk(
        text, [](std::string_view) {},
        [&](std::string_view name) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
            return true;
        });
    return names;
}

}  // namespace commands::texts
