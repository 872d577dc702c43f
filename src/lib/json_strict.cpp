/*
 * Rejects JSON whose objects repeat a key, which the ordinary parser would accept. A first SAX
 * pass builds no document and only looks for repeats; parse_strict then parses the same text again
 * to get the value.
 */
#include "lib/json_strict.h"

#include <set>
#include <vector>

namespace vk {

namespace {
// A SAX pass that only tracks object keys per nesting level.
struct DupFinder : nlohmann::json_sax<nlohmann::json> {
    // One set per open object or array, innermost last. In [{"a":1},{"a":2}] each "a" lands in a
    // set of its own, so neither counts as a repeat.
    std::vector<std::set<std::string>> keys;
    bool dup = false;
    std::string dup_key;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        keys.emplace_back();
        return true;
    }
    bool key(string_t& k) override {
        if (!keys.back().insert(k).second) {
            dup = true;
            dup_key = k;
            // Returning false stops the scan at the first repeat, so dup_key names that one.
            return false;
        }
        return true;
    }
    bool end_object() override {
        keys.pop_back();
        return true;
    }
    // Arrays hold no keys, but their set keeps each push matched by a pop.
    bool start_array(std::size_t) override {
        keys.emplace_back();
        return true;
    }
    bool end_array() override {
        keys.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};
}  // namespace

bool has_duplicate_keys(std::string_view text) {
    DupFinder f;
    nlohmann::json::sax_parse(text, &f);
    return f.dup;
}

template <class Json>
result<Json> parse_strict(std::string_view text) {
    DupFinder f;
    nlohmann::json::sax_parse(text, &f);
    // Tested before the real parse, so a repeat found ahead of a syntax error is what gets
    // reported.
    if (f.dup) return fail("duplicate field `" + f.dup_key + "`");
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        return fail(std::string(e.what()));
    }
}

// The template's body lives in this source file, so another document type needs its own line here
// or it will not link.
template result<nlohmann::json> parse_strict<nlohmann::json>(std::string_view);
template result<nlohmann::ordered_json> parse_strict<nlohmann::ordered_json>(std::string_view);

}  // namespace vk
