/*
 * Replaces known secrets in text and JSON with a mask. Values come from watched files, source
 * callbacks, remembered strings and live Scope objects, all kept in one Registry behind a mutex.
 * Each masking call goes through current(), which refreshes the registry and hands out an
 * immutable pattern list that is then searched without the lock. File and source callbacks run
 * while the lock is held, so they must not call back into this module, not even by logging through
 * something that masks.
 */
#include "lib/secrets.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "lib/file_version.h"

namespace vk::secrets {

using json = nlohmann::ordered_json;

namespace {

// The words of a name, lower-cased: "channelAccessToken" -> channel access token,
// "OPENAI_API_KEY" -> openai api key, "APIKey" -> api key.
std::vector<std::string> words_of(std::string_view name) {
    // The ctype functions are undefined for negative values, which a plain char may hold, hence
    // the cast.
    auto is = [](int (*f)(int), char c) { return f(static_cast<unsigned char>(c)) != 0; };
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) out.push_back(std::move(cur));
        cur.clear();
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!is(std::isalnum, c)) {
            flush();
            continue;
        }
        if (is(std::isupper, c) && i > 0) {
            const char prev = name[i - 1];
            const bool next_lower = i + 1 < name.size() && is(std::islower, name[i + 1]);
            if (is(std::islower, prev) || is(std::isdigit, prev) || (is(std::isupper, prev) && next_lower)) flush();
        }
        cur += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    flush();
    return out;
}

// The form a secret takes inside a JSON text (a quote or a backslash in it is escaped there).
std::string json_escaped(const std::string& s) {
    // The replace handler keeps dump from throwing on a secret that is not valid UTF-8.
    std::string d = json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    // Cuts off the enclosing quotes that dump adds: a"b is dumped as "a\"b" and comes back as
    // a\"b.
    return d.size() >= 2 ? d.substr(1, d.size() - 2) : s;
}

std::optional<std::string> read_whole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return std::move(ss).str();
}

// A watched file with the path and version last looked at, and the values it gave. `read` marks
// that a first look has happened, since an empty path and version could also be a real state.
struct Watch {
    std::function<std::optional<std::filesystem::path>()> where;
    std::function<std::optional<std::vector<std::string>>(const std::string&)> extract;
    std::optional<std::filesystem::path> path;
    vk::fs::FileVersion key;
    bool read = false;
    std::vector<std::string> values;
};

// A source has no version to compare, so it is asked again on each refresh.
struct Source {
    std::function<std::vector<std::string>()> get;
    std::vector<std::string> values;
};

// Remembered secrets are few (a user token per sign-in); the bound keeps a long session small.
constexpr std::size_t kMaxRemembered = 64;

// mu guards every field. The list behind patterns is replaced and never edited, so a reader may
// keep using an old one after releasing the lock. It starts as an empty list, so current() never
// hands out null.
struct Registry {
    std::mutex mu;
    std::vector<Watch> watches;
    std::vector<Source> sources;
    std::deque<std::string> remembered;
    std::unordered_map<std::uint64_t, std::vector<std::string>> scopes;
    std::uint64_t next_scope = 1;
    bool dirty = true;
    // Longest first, so a secret that holds another is masked whole.
    std::shared_ptr<const std::vector<std::string>> patterns = std::make_shared<std::vector<std::string>>();

    // Holding mu.
    void refresh() {
        for (auto& w : watches) {
            auto p = w.where();
            // The version is taken before the content. If the file is written in between, the
            // stored version is the older one, and the next refresh sees a difference and reads
            // again.
            vk::fs::FileVersion k = p ? vk::fs::file_version(*p) : vk::fs::FileVersion{};
            if (w.read && p == w.path && k == w.key) continue;
            w.path = p;
            w.key = k;
            w.read = true;
            // Stays empty when there is no path or no file, so the secrets of a removed file stop
            // being masked.
            std::vector<std::string> values;
            if (k.present) {
                // A file that cannot be read or parsed right now keeps what it held before.
                std::optional<std::vector<std::string>> found;
                if (auto text = read_whole(*p)) found = w.extract(*text);
                values = found ? std::move(*found) : w.values;
            }
            // Only a real change of values marks the patterns stale; a rewritten file with the
            // same secrets costs no rebuild.
            if (values != w.values) {
                w.values = std::move(values);
                dirty = true;
            }
        }
        for (auto& s : sources) {
            auto values = s.get();
            if (values != s.values) {
                s.values = std::move(values);
                dirty = true;
            }
        }
        if (!dirty) return;
        std::vector<std::string> all;
        auto add = [&](const std::string& v) {
            // Values from files and sources arrive unfiltered, so the length bound is applied here
            // as well as in remember and Scope::add.
            if (v.size() < kMinLength) return;
            all.push_back(v);
            // With both forms listed, a secret is found in plain text and also inside serialized
            // JSON.
            if (auto e = json_escaped(v); e != v) all.push_back(std::move(e));
        };
        for (const auto& w : watches)
            for (const auto& v : w.values) add(v);
        for (const auto& s : sources)
            for (const auto& v : s.values) add(v);
        for (const auto& v : remembered) add(v);
        for (const auto& [id, vs] : scopes)
            for (const auto& v : vs) add(v);
        // Equal lengths fall back to text order, which puts duplicates side by side as std::unique
        // needs.
        std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        });
        all.erase(std::unique(all.begin(), all.end()), all.end());
        patterns = std::make_shared<const std::vector<std::string>>(std::move(all));
        dirty = false;
    }
};

Registry& reg() {
    static Registry* r = new Registry();  // outlives every static that still logs at exit
    return *r;
}

// Copies the shared pointer under the lock; the caller's list then survives a rebuild by another
// thread.
std::shared_ptr<const std::vector<std::string>> current() {
    auto& r = reg();
    std::lock_guard lk(r.mu);
    r.refresh();
    return r.patterns;
}

bool holds_any(std::string_view text, const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return text.find(p) != std::string_view::npos; });
}

std::string replace_all(std::string_view text, const std::vector<std::string>& patterns) {
    std::string out(text);
    for (const auto& p : patterns) {
        // The search resumes behind the inserted mask. Starting again at pos could loop forever if
        // a pattern occurred in the mask itself.
        for (auto pos = out.find(p); pos != std::string::npos; pos = out.find(p, pos + kMask.size()))
            out.replace(pos, p.size(), kMask);
    }
    return out;
}

// Looks at string values at any depth. Object keys and numbers are not examined, and json_replace
// leaves them alone in the same way.
bool json_holds_any(const json& v, const std::vector<std::string>& patterns) {
    if (v.is_string()) return holds_any(v.get_ref<const std::string&>(), patterns);
    if (v.is_structured())
        for (const auto& e : v)
            if (json_holds_any(e, patterns)) return true;
    return false;
}

void json_replace(json& v, const std::vector<std::string>& patterns) {
    if (v.is_string()) {
        auto& s = v.get_ref<std::string&>();
        if (holds_any(s, patterns)) s = replace_all(s, patterns);
    } else if (v.is_structured()) {
        for (auto& e : v) json_replace(e, patterns);
    }
}

// Takes every string below v whatever its key, because the caller has already found the enclosing
// name to be secret.
void gather_strings(const json& v, std::vector<std::string>& out) {
    if (v.is_string()) out.push_back(v.get<std::string>());
    else if (v.is_structured())
        for (const auto& e : v) gather_strings(e, out);
}

}  // namespace

// The last word decides: "tokenCount" ends in count and is no secret, while "channelAccessToken"
// is one. A name ending in key counts only when it is that single word or the word before it is in
// key_kinds, so "OPENAI_API_KEY" passes and "providerKey" does not.
bool is_secret_name(std::string_view name) {
    static constexpr std::string_view secret_words[] = {"token",  "secret",     "password",   "passwd",
                                                        "apikey", "credential", "credentials"};
    // "key" alone is also a word of names that are no secret ("providerKey", "mainKey").
    static constexpr std::string_view key_kinds[] = {"api",  "secret", "access", "private", "sign",
                                                     "signing", "auth", "app",    "client",  "token"};
    const auto w = words_of(name);
    if (w.empty()) return false;
    auto in = [](const auto& list, const std::string& word) {
        return std::find(std::begin(list), std::end(list), word) != std::end(list);
    };
    if (in(secret_words, w.back())) return true;
    if (w.back() != "key") return false;
    return w.size() == 1 || in(key_kinds, w[w.size() - 2]);
}

// Reads both spellings: "--api-key=abc" and "--api-key" followed by "abc" each give abc. Only the
// first '=' splits, so a value may contain more of them, and an empty value is left out.
std::vector<std::string> flag_values(const std::vector<std::string>& flags) {
    std::vector<std::string> out;
    auto credential = [](std::string_view f) { return !f.empty() && f.front() == '-' && is_secret_name(f); };
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const std::string& f = flags[i];
        if (auto eq = f.find('='); eq != std::string::npos) {
            if (credential(std::string_view(f).substr(0, eq)) && eq + 1 < f.size()) out.push_back(f.substr(eq + 1));
        } else if (credential(f) && i + 1 < flags.size() && !flags[i + 1].empty()) {
            // The increment consumes the value, so one that begins with a dash is not examined as
            // a flag itself.
            out.push_back(flags[++i]);
        }
    }
    return out;
}

// Below a secret name every nested string is taken, so {"token":{"value":"x"}} gives x. Under
// other names the walk continues and looks for secret names deeper down.
void collect(const json& doc, std::vector<std::string>& out) {
    if (doc.is_object()) {
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            if (is_secret_name(it.key())) gather_strings(it.value(), out);
            else collect(it.value(), out);
        }
    } else if (doc.is_array()) {
        for (const auto& e : doc) collect(e, out);
    }
}

// No value means the text did not parse; an empty list means it parsed and held no secrets.
// refresh relies on the difference to keep old values when a file is broken.
std::optional<std::vector<std::string>> from_json_text(const std::string& text) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    std::vector<std::string> out;
    collect(doc, out);
    return out;
}

// No value means nothing had to be masked, which lets a caller go on using its own text without a
// copy.
std::optional<std::string> masked(std::string_view text) {
    auto p = current();
    if (p->empty() || !holds_any(text, *p)) return std::nullopt;
    return replace_all(text, *p);
}

std::string mask(std::string_view text) {
    auto m = masked(text);
    return m ? std::move(*m) : std::string(text);
}

std::optional<json> masked_json(const json& value) {
    auto p = current();
    if (p->empty() || !json_holds_any(value, *p)) return std::nullopt;
    // The document is copied only after a hit, and the input is never changed.
    json out = value;
    json_replace(out, *p);
    return out;
}

// A value already held is ignored and keeps its place in the queue. With 64 held, a new one pushes
// out the oldest, which is then no longer masked on this account.
void remember(std::string_view secret) {
    if (secret.size() < kMinLength) return;
    auto& r = reg();
    std::lock_guard lk(r.mu);
    if (std::find(r.remembered.begin(), r.remembered.end(), secret) != r.remembered.end()) return;
    r.remembered.emplace_back(secret);
    if (r.remembered.size() > kMaxRemembered) r.remembered.pop_front();
    r.dirty = true;
}

Scope::Scope(const std::vector<std::string>& secrets) {
    for (const auto& s : secrets) add(s);
}

// Removes only this scope's own entry: a secret that another scope or source also supplies stays
// masked.
Scope::~Scope() {
    if (id_ == 0) return;
    auto& r = reg();
    std::lock_guard lk(r.mu);
    r.scopes.erase(id_);
    r.dirty = true;
}

void Scope::add(std::string_view secret) {
    if (secret.size() < kMinLength) return;
    auto& r = reg();
    std::lock_guard lk(r.mu);
    // The id is drawn at the first accepted secret. Numbering starts at 1, so 0 can mean that
    // nothing was registered and the destructor has no work.
    if (id_ == 0) id_ = r.next_scope++;
    r.scopes[id_].emplace_back(secret);
    r.dirty = true;
}

// Neither callback runs here. The entry starts as not yet read, so the next refresh looks at the
// file and marks the patterns stale if it finds values.
void watch_file(std::function<std::optional<std::filesystem::path>()> where,
                std::function<std::optional<std::vector<std::string>>(const std::string& text)> extract) {
    auto& r = reg();
    std::lock_guard lk(r.mu);
    r.watches.push_back({std::move(where), std::move(extract), std::nullopt, {}, false, {}});
}

void add_source(std::function<std::vector<std::string>()> source) {
    auto& r = reg();
    std::lock_guard lk(r.mu);
    r.sources.push_back({std::move(source), {}});
    r.dirty = true;
}

}  // namespace vk::secrets
