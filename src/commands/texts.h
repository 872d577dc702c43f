// The back end's copy of the front end's master text table (simplified Chinese), generated at build
// time from ui/src/features/i18n/texts/zh-Hans, so a line the page also shows is written once.
// Thread-safe: constant data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "generated/texts_zh_hans.h"

namespace commands::texts {

// One key of the master table, such as "cli.gateway_starting"; a key the table lacks does not
// compile.
class Key {
public:
    consteval Key(const char* name) : entry_(&find(name)) {}

    std::string_view name() const { return entry_->key; }
    std::string_view text() const { return entry_->text; }

private:
    static consteval const generated::Entry& find(std::string_view name) {
        const auto* first = std::begin(generated::kEntries);
        auto count = std::size(generated::kEntries);
        while (count > 0) {
            const auto half = count / 2;
            if (first[half].key < name) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        if (first == std::end(generated::kEntries) || first->key != name)
            throw "no such key in ui/src/features/i18n/texts/zh-Hans";
        return *first;
    }

    const generated::Entry* entry_;
};

// The text filled with the values: "{name}" (blanks allowed inside the braces) takes the value of
// that name, and an apostrophe before "{", "}" or "'" quotes a literal run up to the next one, as
// the page reads its texts. A value is shown as the page shows it (a string as it is, a number in
// its shortest form, true/false); a placeholder without a value stays as it is written.
std::string fill(std::string_view text, const json& values);
// The names of the text's placeholders, each once, in the order they first appear.
std::vector<std::string> placeholders(std::string_view text);
inline std::string format(Key key, const json& values = json::object()) { return fill(key.text(), values); }

}  // namespace commands::texts
