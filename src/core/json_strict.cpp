/*
 * Bounds and checks JSON text around nlohmann's parser. Every function here that parses runs the
 * bracket scan of too_deep first, so a text past the bound never reaches the parser. Repeated keys
 * are found by a SAX pass that builds no value; parse_strict runs it and then parses the text a
 * second time for the document. parse_ordered builds its document straight from the SAX events.
 * The handlers are locals of each call, so calls share no state.
 */
#include "core/json_strict.h"

#include <set>
#include <unordered_map>
#include <vector>

namespace vk {

namespace {
// A SAX pass that only tracks object keys per nesting level.
struct DupFinder : nlohmann::json_sax<sorted_json> {
    // One set per open container. An array gets one too, though it stays empty, so that the pop at
    // its end has a match: without it the "]" in {"a":[1],"b":2} would drop the object's own set.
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
            // False ends the parse at the first repeat, so dup_key names that one. In
            // {"a":{"x":1},"x":2} the two "x" fall into different sets and both pass.
            return false;
        }
        return true;
    }
    bool end_object() override {
        keys.pop_back();
        return true;
    }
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

// Each open object keeps an index of its keys while it is filled; a value goes straight to its
// place, which stays put while it is filled (its parent grows only after it is closed).
struct OrderedBuilder : nlohmann::json_sax<json> {
    using J = json;
    using Items = J::object_t::Container;
    struct Open {
        J* node;
        std::unordered_map<std::string, std::size_t> index;
    };
    J root;
    std::vector<Open> open;
    J* member = nullptr;  // the place of the value after an object's key
    std::string error;

    // Puts v where the parse stands: at the root, at the end of the open array, or in the slot
    // key() chose last. Growing an array may move its earlier elements, but those are closed by
    // then and `open` holds no pointer to them.
    J* place(J v) {
        if (open.empty()) {
            root = std::move(v);
            return &root;
        }
        J* node = open.back().node;
        if (node->is_array()) {
            auto& a = node->get_ref<J::array_t&>();
            a.push_back(std::move(v));
            return &a.back();
        }
        *member = std::move(v);
        return member;
    }
    bool null() override { return place(nullptr) != nullptr; }
    bool boolean(bool v) override { return place(v) != nullptr; }
    bool number_integer(number_integer_t v) override { return place(v) != nullptr; }
    bool number_unsigned(number_unsigned_t v) override { return place(v) != nullptr; }
    bool number_float(number_float_t v, const string_t&) override { return place(v) != nullptr; }
    bool string(string_t& v) override { return place(std::move(v)) != nullptr; }
    bool binary(binary_t& v) override { return place(J::binary(std::move(v))) != nullptr; }
    bool start_object(std::size_t) override {
        // place() finds the parent through open.back(), so it has to run before the new entry is
        // pushed; the braces build the whole entry first.
        open.push_back({place(J::object()), {}});
        return true;
    }
    bool key(string_t& k) override {
        Open& o = open.back();
        auto& items = static_cast<Items&>(o.node->get_ref<J::object_t&>());
        // A new key is indexed at the position it is about to take. For {"a":1,"b":2,"a":3}, a
        // gets 0 and b gets 1; the second a finds 0, adds no item and aims `member` at the first
        // slot, giving {"a":3,"b":2}. Appending through the underlying vector avoids the ordered
        // map's own key search.
        auto [it, fresh] = o.index.try_emplace(k, items.size());
        if (fresh) items.emplace_back(k, nullptr);
        member = &items[it->second].second;
        return true;
    }
    bool end_object() override {
        open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        open.push_back({place(J::array()), {}});
        return true;
    }
    bool end_array() override {
        open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }
};
}  // namespace

result<json> parse_ordered(std::string_view text) {
    if (auto deep = too_deep(text)) return fail(*deep);
    OrderedBuilder b;
    if (!json::sax_parse(text, &b)) return fail(b.error.empty() ? "invalid JSON" : b.error);
    return std::move(b.root);
}

bool has_duplicate_keys(std::string_view text) {
    if (too_deep(text)) return false;
    DupFinder f;
    sorted_json::sax_parse(text, &f);
    return f.dup;
}

std::optional<std::string> too_deep(std::string_view text) {
    // Unsigned, so a closing bracket with nothing open is ignored below; counting it would wrap
    // around to a huge depth.
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets behind it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Both kinds of bracket share one count: 128 open levels pass, while a text of 129 "["
            // fails at byte 128.
            if (++depth > kMaxJsonDepth)
                return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels (at byte " + std::to_string(i) +
                       ")";
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

template <class J>
result<J> parse_bounded(std::string_view text) {
    if (auto deep = too_deep(text)) return fail(std::move(*deep));
    // The exception type is the same for both document types, so one handler serves either J.
    try {
        return J::parse(text);
    } catch (const sorted_json::parse_error& e) {
        return fail(std::string(e.what()));
    }
}

template <class J>
J parse_lenient(std::string_view text) {
    if (too_deep(text)) return J(J::value_t::discarded);
    return J::parse(text, nullptr, false);
}

template <class J>
result<J> parse_strict(std::string_view text) {
    if (auto deep = too_deep(text)) return fail(std::move(*deep));
    // The pass's own result is ignored: a syntax error leaves dup unset and comes up again in the
    // parse below, which supplies its text. A repeat that stands before a syntax error is reported
    // as the repeat.
    DupFinder f;
    sorted_json::sax_parse(text, &f);
    if (f.dup) return fail("duplicate field `" + f.dup_key + "`");
    try {
        return J::parse(text);
    } catch (const sorted_json::parse_error& e) {
        return fail(std::string(e.what()));
    }
}

// The template bodies are visible only in this source file, so callers can link only against the
// combinations listed here; a new one needs its own line.
template result<sorted_json> parse_strict<sorted_json>(std::string_view);
template result<sorted_json> parse_bounded<sorted_json>(std::string_view);
template result<json> parse_bounded<json>(std::string_view);
template sorted_json parse_lenient<sorted_json>(std::string_view);
template json parse_lenient<json>(std::string_view);
template result<json> parse_strict<json>(std::string_view);

}  // namespace vk
