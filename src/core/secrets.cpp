#include "core/secrets.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "core/address_mask.h"
#include "core/file_version.h"
#include "core/json_strict.h"
#include "core/text.h"

namespace vk::secrets {

namespace {

// The words of a name, lower-cased: "channelAccessToken" -> channel access token,
// "OPENAI_API_KEY" -> openai api key, "APIKey" -> api key.
std::vector<std::string> words_of(std::string_view name) {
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

// The forms a secret takes inside a JSON text: a quote or a backslash in it is escaped there, and
// many encoders (not ours) write a slash as "\/" too; a peer's body is often quoted as it came.
std::vector<std::string> json_escaped(const std::string& s) {
    std::string d = json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    std::vector<std::string> out;
    if (d.size() >= 2) d = d.substr(1, d.size() - 2);
    if (d != s) out.push_back(d);
    if (d.find('/') != std::string::npos) {
        std::string slashed;
        for (char c : d) slashed += c == '/' ? std::string("\\/") : std::string(1, c);
        out.push_back(std::move(slashed));
    }
    return out;
}

// The form a secret takes inside an address or a form body, with upper- or lower-case hex digits
// ("123:AB/c" -> "123%3AAB%2Fc" and "123%3aAB%2fc"): a peer may echo the address it was sent.
std::vector<std::string> url_encoded(const std::string& s) {
    static constexpr char upper[] = "0123456789ABCDEF";
    static constexpr char lower[] = "0123456789abcdef";
    std::string up, low;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            up += static_cast<char>(c);
            low += static_cast<char>(c);
            continue;
        }
        up += {'%', upper[c >> 4], upper[c & 15]};
        low += {'%', lower[c >> 4], lower[c & 15]};
    }
    if (up == s) return {};
    if (up == low) return {up};
    return {up, low};
}

// The parts of a composed credential that are secret on their own: "appId:appSecret" is sent
// whole, but a tool may echo only the half after the id; "Bearer KEY" is echoed as KEY.
std::vector<std::string> secret_parts(const std::string& s) {
    std::vector<std::string> out;
    // The value of an authorization header: the scheme is a word, the rest is the credential.
    for (std::string_view scheme : {"Bearer ", "Basic ", "bearer ", "basic "})
        if (s.starts_with(scheme)) out.push_back(s.substr(scheme.size()));
    for (auto colon = s.find(':'); colon != std::string::npos; colon = s.find(':', colon + 1)) {
        if (colon == 0) continue;
        std::string rest = s.substr(colon + 1);
        // An address inside a credential ("http://...") is no id and secret.
        if (rest.empty() || rest.front() == '/') continue;
        const auto next = rest.find(':');
        out.push_back(next == std::string::npos ? rest : rest.substr(0, next));
    }
    return out;
}

// Every form in which `v` can turn up in a text that leaves.
void forms_of(const std::string& v, std::vector<std::string>& all) {
    if (v.size() < kMinLength) return;
    auto add = [&](const std::string& one) {
        all.push_back(one);
        for (auto& e : json_escaped(one)) all.push_back(std::move(e));
        for (auto& u : url_encoded(one)) all.push_back(std::move(u));
    };
    add(v);
    for (const auto& part : secret_parts(v))
        if (part.size() >= kMinLength) add(part);
}

std::optional<std::string> read_whole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return std::move(ss).str();
}

struct Watch {
    std::function<std::optional<std::filesystem::path>()> where;
    std::function<std::optional<std::vector<std::string>>(const std::string&)> extract;
    std::optional<std::filesystem::path> path;
    vk::fs::FileVersion key;
    bool read = false;
    std::vector<std::string> values;
};

struct Source {
    std::function<std::vector<std::string>()> get;
    std::vector<std::string> values;
};

// Remembered passing secrets are few (a user token per sign-in); the bound keeps a long session
// small. Credentials of channels and providers are kept apart and never dropped for them.
constexpr std::size_t kMaxRemembered = 64;

struct Registry {
    std::mutex mu;
    std::vector<Watch> watches;
    std::vector<Source> sources;
    std::deque<std::string> remembered;
    std::vector<std::string> kept;
    std::unordered_map<std::uint64_t, std::vector<std::string>> scopes;
    std::uint64_t next_scope = 1;
    bool dirty = true;
    // Longest first, so a secret that holds another is masked whole.
    std::shared_ptr<const std::vector<std::string>> patterns = std::make_shared<std::vector<std::string>>();

    // Holding mu.
    void refresh() {
        for (auto& w : watches) {
            auto p = w.where();
            vk::fs::FileVersion k = p ? vk::fs::file_version(*p) : vk::fs::FileVersion{};
            if (w.read && p == w.path && k == w.key) continue;
            w.path = p;
            w.key = k;
            w.read = true;
            std::vector<std::string> values;
            if (k.present) {
                // A file that cannot be read or parsed right now keeps what it held before.
                std::optional<std::vector<std::string>> found;
                if (auto text = read_whole(*p)) found = w.extract(*text);
                values = found ? std::move(*found) : w.values;
            }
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
        auto add = [&](const std::string& v) { forms_of(v, all); };
        for (const auto& w : watches)
            for (const auto& v : w.values) add(v);
        for (const auto& s : sources)
            for (const auto& v : s.values) add(v);
        for (const auto& v : remembered) add(v);
        for (const auto& v : kept) add(v);
        for (const auto& [id, vs] : scopes)
            for (const auto& v : vs) add(v);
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
        for (auto pos = out.find(p); pos != std::string::npos; pos = out.find(p, pos + kMask.size()))
            out.replace(pos, p.size(), kMask);
    }
    return out;
}

// Known secrets, then the credentials of any address, masked in one text; nothing when none is there.
std::optional<std::string> mask_text(std::string_view text, const std::vector<std::string>& patterns) {
    std::optional<std::string> out;
    if (!patterns.empty() && holds_any(text, patterns)) out = replace_all(text, patterns);
    if (std::string_view(out ? *out : text).find("://") != std::string_view::npos) {
        std::string a = vk::mask_address_credentials(out ? *out : text);
        if (a != (out ? std::string_view(*out) : text)) out = std::move(a);
    }
    return out;
}

bool is_known(const std::string& s, const std::vector<std::string>& patterns) {
    return std::find(patterns.begin(), patterns.end(), s) != patterns.end();
}

// Walks every string of `v` within the depth bound (a value deeper than any text we read is left
// alone), masking it when `J` is mutable and only telling whether it would otherwise. `answer`
// keeps what a success answer exists to return: a string that is a known secret whole, or any
// string under a credential name.
template <class J>
bool json_mask(J& v, const std::vector<std::string>& patterns, bool answer, std::size_t depth = 0) {
    if (depth > vk::kMaxJsonDepth) return false;
    if (v.is_string()) {
        const auto& s = v.template get_ref<const std::string&>();
        if (answer && is_known(s, patterns)) return false;
        auto m = mask_text(s, patterns);
        if (!m) return false;
        if constexpr (!std::is_const_v<J>) v = std::move(*m);
        return true;
    }
    bool changed = false;
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (answer && is_secret_name(it.key())) continue;
            changed = json_mask(it.value(), patterns, answer, depth + 1) || changed;
            if (changed && std::is_const_v<J>) return true;
        }
    } else if (v.is_array()) {
        for (auto& e : v) {
            changed = json_mask(e, patterns, answer, depth + 1) || changed;
            if (changed && std::is_const_v<J>) return true;
        }
    }
    return changed;
}

std::optional<json> masked_copy(const json& value, bool answer) {
    auto p = current();
    if (!json_mask(value, *p, answer)) return std::nullopt;
    json out = value;
    json_mask(out, *p, answer);
    return out;
}

void gather_strings(const json& v, std::vector<std::string>& out, std::size_t depth) {
    if (depth > vk::kMaxJsonDepth) return;
    if (v.is_string())
        out.push_back(v.get<std::string>());
    else if (v.is_structured())
        for (const auto& e : v) gather_strings(e, out, depth + 1);
}

void collect_at(const json& doc, std::vector<std::string>& out, std::size_t depth) {
    if (depth > vk::kMaxJsonDepth) return;
    if (doc.is_object()) {
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            if (is_secret_name(it.key()))
                gather_strings(it.value(), out, depth + 1);
            else
                collect_at(it.value(), out, depth + 1);
        }
    } else if (doc.is_array()) {
        for (const auto& e : doc) collect_at(e, out, depth + 1);
    } else if (doc.is_string() && depth > 0) {
        // An address with a key in it, under a name that is no credential ("webhookUrl").
        for (auto& c : vk::address_credentials(doc.get_ref<const std::string&>())) out.push_back(std::move(c));
    }
}

}  // namespace

bool is_secret_name(std::string_view name) {
    // The last word of a credential's name.
    static constexpr std::string_view secret_words[] = {
        "token", "secret", "password", "passwd", "apikey", "credential", "credentials", "authorization", "aeskey"};
    // "key" alone is also a word of names that are no secret ("providerKey", "mainKey").
    static constexpr std::string_view key_kinds[] = {"api",  "secret", "access", "private", "sign", "signing",
                                                     "auth", "app",    "client", "token",   "aes",  "encryption"};
    const auto w = words_of(name);
    if (w.empty()) return false;
    auto in = [](const auto& list, const std::string& word) {
        return std::find(std::begin(list), std::end(list), word) != std::end(list);
    };
    if (in(secret_words, w.back())) return true;
    if (w.back() != "key") return false;
    return w.size() == 1 || in(key_kinds, w[w.size() - 2]);
}

std::vector<std::string> flag_values(const std::vector<std::string>& flags) {
    // The tool's one-letter spellings of its credential flags.
    static constexpr std::string_view short_credentials[] = {"-t"};
    auto credential = [](std::string_view f) {
        if (f.empty() || f.front() != '-') return false;
        return is_secret_name(f) ||
               std::find(std::begin(short_credentials), std::end(short_credentials), f) != std::end(short_credentials);
    };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const std::string& f = flags[i];
        if (auto eq = f.find('='); f.starts_with("-") && eq != std::string::npos) {
            if (credential(std::string_view(f).substr(0, eq)) && eq + 1 < f.size())
                out.push_back(f.substr(eq + 1));
            else
                for (auto& c : vk::address_credentials(std::string_view(f).substr(eq + 1))) out.push_back(std::move(c));
        } else if (credential(f) && i + 1 < flags.size() && !flags[i + 1].empty()) {
            out.push_back(flags[++i]);
        } else {
            // A key inside the address of a flag that is no credential ("--webhook-url http://h/?access_token=V").
            for (auto& c : vk::address_credentials(f)) out.push_back(std::move(c));
        }
    }
    return out;
}

void collect(const json& doc, std::vector<std::string>& out) { collect_at(doc, out, 0); }

std::optional<std::vector<std::string>> from_json_text(const std::string& text) {
    json doc = vk::parse_lenient<json>(text);
    if (doc.is_discarded()) return std::nullopt;
    std::vector<std::string> out;
    collect(doc, out);
    return out;
}

std::optional<std::string> masked(std::string_view text) { return mask_text(text, *current()); }

std::string mask(std::string_view text) {
    auto m = masked(text);
    return m ? std::move(*m) : std::string(text);
}

std::string masked_ends(std::string_view text, std::size_t max_bytes) {
    // The first cut lies in the middle of what is masked, beyond both ends that are kept.
    constexpr std::size_t kMargin = 16 * 1024;
    if (text.size() <= max_bytes) return mask(text);
    return vk::text::keep_ends(mask(vk::text::keep_ends(text, max_bytes + kMargin)), max_bytes);
}

std::optional<json> masked_json(const json& value) { return masked_copy(value, false); }

std::optional<json> masked_answer(const json& value) { return masked_copy(value, true); }

void remember(std::string_view secret, Keep keep) {
    if (secret.size() < kMinLength) return;
    auto& r = reg();
    std::lock_guard lk(r.mu);
    if (std::find(r.kept.begin(), r.kept.end(), secret) != r.kept.end()) return;
    if (keep == Keep::always) {
        if (auto it = std::find(r.remembered.begin(), r.remembered.end(), secret); it != r.remembered.end())
            r.remembered.erase(it);
        r.kept.emplace_back(secret);
    } else {
        if (std::find(r.remembered.begin(), r.remembered.end(), secret) != r.remembered.end()) return;
        r.remembered.emplace_back(secret);
        if (r.remembered.size() > kMaxRemembered) r.remembered.pop_front();
    }
    r.dirty = true;
}

Scope::Scope(const std::vector<std::string>& secrets) {
    for (const auto& s : secrets) add(s);
}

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
    if (id_ == 0) id_ = r.next_scope++;
    r.scopes[id_].emplace_back(secret);
    r.dirty = true;
}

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

std::string mask_value(std::string_view text, std::string_view secret, std::string_view mask) {
    std::string out(text);
    // Masking a key of a letter or two would blank those letters in every word of the text.
    if (secret.size() < kMinLength) return out;
    for (auto pos = out.find(secret); pos != std::string::npos; pos = out.find(secret, pos + mask.size()))
        out.replace(pos, secret.size(), mask);
    return out;
}

std::string mask_values(std::string_view text, const std::vector<std::string>& secrets, std::string_view mask) {
    std::string out(text);
    for (const auto& s : secrets) out = mask_value(out, s, mask);
    return out;
}

std::string mask_for_log(std::string_view text, const std::vector<std::string>& secrets) {
    return vk::mask_addresses(mask_values(text, secrets));
}

std::vector<std::string> shown_args(const std::vector<std::string>& args, const std::vector<std::string>& secrets) {
    auto given = [&](std::string_view v) {
        return !v.empty() && std::find(secrets.begin(), secrets.end(), v) != secrets.end();
    };
    std::vector<std::string> out;
    out.reserve(args.size());
    for (const auto& a : args) {
        const auto eq = a.find('=');
        if (given(a))
            out.emplace_back(kMask);
        else if (a.starts_with("-") && eq != std::string::npos && given(std::string_view(a).substr(eq + 1)))
            out.push_back(a.substr(0, eq + 1) + std::string(kMask));
        else
            out.push_back(a);
    }
    return out;
}

std::string shown_command(const std::vector<std::string>& args, const std::optional<std::string>& secret) {
    const auto shown = shown_args(args, {secret.value_or("")});
    std::string joined;
    for (std::size_t i = 0; i < shown.size(); ++i) joined += (i ? " " : "") + shown[i];
    return mask_value(joined, secret.value_or("__none__"));
}

std::string key_hint(std::string_view key) {
    // Four characters of a long key narrow down nothing; of a short one they are most of it.
    constexpr std::size_t kCharsForTail = 20, kTail = 4;
    auto starts_char = [](unsigned char ch) { return (ch & 0xC0) != 0x80; };
    std::size_t chars = 0;
    for (unsigned char ch : key) chars += starts_char(ch) ? 1 : 0;
    if (chars < kCharsForTail) return "****";
    std::size_t at = key.size(), seen = 0;
    while (at > 0 && seen < kTail)
        if (starts_char(static_cast<unsigned char>(key[--at]))) ++seen;
    return "****" + std::string(key.substr(at));
}

}  // namespace vk::secrets
