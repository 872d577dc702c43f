/*
 * Turns the manifest text into a Manifest in two steps. The JSON library's event parser drives a
 * handler that builds a tree of values, each carrying the byte offset where it ended; a second
 * class then walks that tree, checks kinds, required members and duplicates, and fills the
 * structs. Both the input iterator and the handler lean on one position counter owned by
 * parse_manifest: the iterator writes it, the handler reads it during each event. A complaint from
 * the walk travels as a thrown Failure and leaves parse_manifest as an ordinary error.
 */
#include "commands/cli_upgrade/manifest.h"

#include <iterator>
#include <memory>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/json_strict.h"
#include "core/text.h"

namespace commands::cli_upgrade {

namespace {

// A JSON value with the offset just after it in the text, so that every complaint can
// say where it was found.
struct Node {
    // Null is the default kind, and Builder::null relies on that by passing a bare Node{}.
    enum class Kind { null, boolean, unsigned_int, signed_int, floating, string, array, object } kind = Kind::null;
    std::size_t end = 0;
    std::string text;  // string value, or the number's spelling
    // Filled for unsigned_int alone; a negative number keeps just its spelling in text.
    std::uint64_t u = 0;
    bool b = false;
    // Objects: keys[i] (ending at key_ends[i]) names items[i].
    std::vector<std::string> keys;
    std::vector<std::size_t> key_ends;
    // Grows in step with keys and key_ends for an object; for an array those two stay empty.
    std::vector<Node> items;
};

// Counts the characters the parser has consumed.
struct CountingIter {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    const char* p = nullptr;
    const char* base = nullptr;
    // Copies of the iterator share this counter, so the count stays right although the parser
    // works on its own copy. It is null in the end iterator, which is only compared against.
    std::size_t* pos = nullptr;
    reference operator*() const { return *p; }
    CountingIter& operator++() {
        ++p;
        if (pos) *pos = static_cast<std::size_t>(p - base);
        return *this;
    }
    CountingIter operator++(int) {
        auto t = *this;
        ++*this;
        return t;
    }
    bool operator==(const CountingIter& o) const { return p == o.p; }
    bool operator!=(const CountingIter& o) const { return p != o.p; }
};

// Receives the parser's events in text order and keeps the open containers on stack_, innermost
// last. Returning true lets the parse go on, false stops it. root is complete only once the
// outermost value has closed without a syntax error.
class Builder : public nlohmann::json_sax<sorted_json> {
public:
    // Keeps a reference, not a copy: the counter must outlive the builder and be the one the
    // iterator advances.
    explicit Builder(const std::size_t& pos) : pos_(pos) {}
    Node root;
    std::optional<std::pair<std::string, std::size_t>> syntax;  // message, offset

    bool null() override { return leaf(Node{}); }
    bool boolean(bool v) override {
        Node n;
        n.kind = Node::Kind::boolean;
        n.b = v;
        return leaf(std::move(n));
    }
    // The library calls this for numbers written with a minus sign; the others arrive in
    // number_unsigned, or in number_float when they exceed 64 bits.
    bool number_integer(number_integer_t v) override {
        Node n;
        n.kind = Node::Kind::signed_int;
        n.text = std::to_string(v);
        return leaf(std::move(n), true);
    }
    bool number_unsigned(number_unsigned_t v) override {
        Node n;
        n.kind = Node::Kind::unsigned_int;
        n.u = v;
        n.text = std::to_string(v);
        return leaf(std::move(n), true);
    }
    // The spelling from the text is kept and the double dropped, so a message quotes 1.50 as it
    // was written.
    bool number_float(number_float_t, const string_t& s) override {
        Node n;
        n.kind = Node::Kind::floating;
        n.text = s;
        return leaf(std::move(n), true);
    }
    bool string(string_t& v) override {
        Node n;
        n.kind = Node::Kind::string;
        n.text = std::move(v);
        return leaf(std::move(n));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Node::Kind::object); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        key_end_ = pos_;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Node::Kind::array); }
    bool end_array() override { return close(); }
    // Cuts at the first ": " only, which follows the position, so later colons in the reason
    // survive. The library's own position is dropped because Reader::where appends one in this
    // reader's form.
    bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& ex) override {
        std::string what = ex.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..." -> the reason
        auto colon = what.find(": ");
        std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        syntax = {reason, byte == 0 ? 0 : byte};
        return false;
    }

private:
    // For "[12,3]" the comma has been consumed when 12 is reported: pos_ is 4, and 4 - 1 = 3 is
    // the offset just after the 2.
    bool leaf(Node n, bool number = false) {
        // A number is recognised one character late (the parser reads past its end).
        n.end = number && pos_ > 0 ? pos_ - 1 : pos_;
        attach(std::move(n));
        return true;
    }
    // A container remembers the key it stands under: its own members overwrite key_.
    bool open(Node::Kind k) {
        stack_.push_back(Node{});
        stack_.back().kind = k;
        keys_.emplace_back(key_, key_end_);
        return true;
    }
    // The finished container must leave the stack before attach runs, since attach takes the top
    // of the stack as the parent.
    bool close() {
        Node n = std::move(stack_.back());
        stack_.pop_back();
        // Must precede attach. In {"node":{"version":"1"}} key_ holds "version" when the inner
        // object ends; restoring "node" files the object under its own name.
        std::tie(key_, key_end_) = keys_.back();
        keys_.pop_back();
        n.end = pos_;
        attach(std::move(n));
        return true;
    }
    // Repeated keys are both stored, in text order; whether a twin is an error is left to Reader.
    void attach(Node n) {
        if (stack_.empty()) {
            root = std::move(n);
        } else if (stack_.back().kind == Node::Kind::array) {
            stack_.back().items.push_back(std::move(n));
        } else {
            stack_.back().keys.push_back(key_);
            stack_.back().key_ends.push_back(key_end_);
            stack_.back().items.push_back(std::move(n));
        }
    }
    const std::size_t& pos_;
    std::vector<Node> stack_;
    std::vector<std::pair<std::string, std::size_t>> keys_;
    std::string key_;
    std::size_t key_end_ = 0;
};

// Thrown by Reader::fail_at with the position already in the message; parse_manifest catches it,
// so it does not reach callers.
struct Failure {
    std::string message;
};

// Turns the tree into the manifest structs. The text is used only to convert offsets into line and
// column, and as a view it has to outlive the reader.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::string where(std::size_t offset) const {
        std::size_t line = 1, col = 0;
        for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                col = 0;
            } else {
                ++col;
            }
        }
        return " at line " + std::to_string(line) + " column " + std::to_string(col);
    }
    [[noreturn]] void fail_at(const std::string& what, std::size_t offset) const {
        throw Failure{what + where(offset)};
    }

    static std::string describe(const Node& n) {
        switch (n.kind) {
            case Node::Kind::null:
                return "null";
            case Node::Kind::boolean:
                return std::string("boolean `") + (n.b ? "true" : "false") + "`";
            case Node::Kind::unsigned_int:
            case Node::Kind::signed_int:
                return "integer `" + n.text + "`";
            case Node::Kind::floating:
                return "floating point `" + n.text + "`";
            case Node::Kind::string:
                // Dumped as JSON, so quotes and control characters in the value come out escaped
                // in the message.
                return "string " + sorted_json(n.text).dump();
            case Node::Kind::array:
                return "sequence";
            case Node::Kind::object:
                return "map";
        }
        return "value";
    }
    [[noreturn]] void wrong(const Node& n, const std::string& expected) const {
        fail_at("invalid type: " + describe(n) + ", expected " + expected, n.end);
    }

    std::string str(const Node& n) const {
        if (n.kind != Node::Kind::string) wrong(n, "a string");
        return n.text;
    }
    // A negative number has the right type but the wrong range, hence its separate wording, tested
    // first. 5.0 is a floating node and is refused as a type error.
    std::uint64_t u64(const Node& n) const {
        if (n.kind == Node::Kind::signed_int) fail_at("invalid value: " + describe(n) + ", expected u64", n.end);
        if (n.kind != Node::Kind::unsigned_int) wrong(n, "u64");
        return n.u;
    }

    // The members a struct names, each at most once; unknown ones are skipped.
    std::vector<const Node*> fields(const Node& n, const std::string& type,
                                    std::initializer_list<const char*> names) const {
        if (n.kind != Node::Kind::object) wrong(n, "struct " + type);
        // Results stand in the order of names, null where the member is absent; callers index by
        // that order, so the two lists must change together. The pointers lead into n and last as
        // long as it does.
        std::vector<const Node*> out(names.size(), nullptr);
        for (std::size_t k = 0; k < n.keys.size(); ++k) {
            std::size_t i = 0;
            for (const char* name : names) {
                if (n.keys[k] == name) {
                    // Points at the second occurrence, just behind its key.
                    if (out[i]) fail_at("duplicate field `" + n.keys[k] + "`", n.key_ends[k]);
                    out[i] = &n.items[k];
                }
                ++i;
            }
        }
        return out;
    }
    // A missing member has no place of its own, so the end of the enclosing object is reported. A
    // member that is present but null passes here and fails on its type in the next step.
    const Node& need(const Node* v, const char* name, const Node& obj) const {
        if (!v) fail_at(std::string("missing field `") + name + "`", obj.end);
        return *v;
    }

    PackageInfo package(const Node& n) const {
        auto f = fields(n, "PackageInfo", {"url", "size", "sha256"});
        PackageInfo p;
        p.url = str(need(f[0], "url", n));
        p.size = u64(need(f[1], "size", n));
        p.sha256 = str(need(f[2], "sha256", n));
        return p;
    }
    ComponentManifest component(const Node& n) const {
        auto f = fields(n, "ComponentManifest", {"version", "packages"});
        ComponentManifest c;
        c.version = str(need(f[0], "version", n));
        const Node& pk = need(f[1], "packages", n);
        if (pk.kind != Node::Kind::object) wrong(pk, "a map");
        for (std::size_t k = 0; k < pk.keys.size(); ++k)
            c.packages[pk.keys[k]] = package(pk.items[k]);  // a later twin replaces
        return c;
    }
    // Absent and null both mean no component, but one that is present and malformed fails the
    // whole manifest.
    std::optional<ComponentManifest> opt_component(const Node* n) const {
        if (!n || n->kind == Node::Kind::null) return std::nullopt;
        return component(*n);
    }
    Manifest manifest(const Node& n) const {
        auto f = fields(n, "Manifest", {"updated_at", "cdn_base_url", "node", "vostrelk_with_deps"});
        Manifest m;
        if (f[0] && f[0]->kind != Node::Kind::null) m.updated_at = str(*f[0]);
        m.cdn_base_url = str(need(f[1], "cdn_base_url", n));
        m.node = opt_component(f[2]);
        m.vostrelk_with_deps = opt_component(f[3]);
        return m;
    }

private:
    std::string_view text_;
};

}  // namespace

vk::result<Manifest> parse_manifest(std::string_view text) {
    // The tree below is built and destroyed one call per level: the depth is bounded first.
    if (auto deep = vk::too_deep(text)) return vk::fail(std::move(*deep));
    // Declared before the builder and the iterators because both hold on to it.
    std::size_t pos = 0;
    Builder b(pos);
    CountingIter first{text.data(), text.data(), &pos};
    CountingIter last{text.data() + text.size(), text.data(), nullptr};
    Reader r(text);
    // The final true asks for strict reading: anything but blanks after the outermost value is a
    // syntax error.
    bool parsed = sorted_json::sax_parse(first, last, &b, sorted_json::input_format_t::json, true);
    if (!parsed || b.syntax) {
        std::string reason = b.syntax ? b.syntax->first : "syntax error";
        // Without a recorded syntax error the parse was stopped by the handler, and the counter
        // gives the best position there is.
        std::size_t at = b.syntax ? b.syntax->second : pos;
        return vk::fail(reason + r.where(at));
    }
    try {
        return r.manifest(b.root);
    } catch (const Failure& f) {
        return vk::fail(f.message);
    }
}

std::string package_address(const Manifest& m, const PackageInfo& p) { return m.cdn_base_url + "/" + p.url; }

std::string offered_version(const std::optional<ComponentManifest>& c) {
    return c ? std::string(vk::text::trim_unicode(c->version)) : std::string();
}

// The pointer leads into c.packages, so it must not outlive c.
const PackageInfo* platform_package(const ComponentManifest& c) {
    auto it = c.packages.find(kPlatformKey);
    return it == c.packages.end() ? nullptr : &it->second;
}

}  // namespace commands::cli_upgrade
