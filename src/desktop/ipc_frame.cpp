/*
 * Turns JSON values into the wording of argument errors, refuses text with NUL characters,
 * registers credentials for masking and prepares answers for the page. The credential readers pass
 * what they find to vk::secrets::remember, and shown later masks an answer's text against that
 * shared record. An error text then goes through bounded, which limits its length.
 */
#include "desktop/ipc_frame.h"

#include <cmath>

#include "core/secrets.h"
#include "core/text.h"

namespace vk::ipc {

std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer `" + v.dump() + "`";
        case json::value_t::number_float: {
            std::string s = v.dump();
            return "floating point `" + s + "`";
        }
        case json::value_t::string:
            return "string " + v.dump();
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// Searches depth first and stops at the first hit. In an object each key is tested before its
// value is entered; numbers, booleans and null yield nothing.
std::optional<std::string> find_text_with_nul(const json& v) {
    auto has_nul = [](const std::string& t) { return t.find('\0') != std::string::npos; };
    if (v.is_string()) {
        if (has_nul(v.get_ref<const json::string_t&>())) return v.get<std::string>();
    } else if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (has_nul(it.key())) return it.key();
            if (auto f = find_text_with_nul(it.value())) return f;
        }
    } else if (v.is_array()) {
        for (const auto& e : v)
            if (auto f = find_text_with_nul(e)) return f;
    }
    return std::nullopt;
}

void refuse_nul(const std::string& prefix, const json& v) {
    // The hit may be an object key, so it is wrapped in a json string to let describe quote it
    // like a value.
    if (auto f = find_text_with_nul(v))
        throw ArgError(prefix + "invalid value: " + describe(json(*f)) + ", expected a string without NUL characters");
}

// Known before the value is converted, so even an argument error about it comes back masked.
std::string Call::secret(const std::string& key, vk::secrets::Keep keep) const {
    // A missing key or a value that is not a string is not remembered; arg then throws for it.
    if (const json* m = member(key); m && m->is_string()) vk::secrets::remember(m->get_ref<const std::string&>(), keep);
    return arg<std::string>(key);
}

std::optional<std::string> Call::secret_opt(const std::string& key, vk::secrets::Keep keep) const {
    // An absent or null key registers nothing and reads as nothing, while another wrong type still
    // throws in opt.
    if (const json* m = member(key); m && m->is_string()) vk::secrets::remember(m->get_ref<const std::string&>(), keep);
    return opt<std::string>(key);
}

// Flags and records configure a channel or a provider: their credentials are kept.
std::vector<std::string> Call::flags(const std::string& key) const {
    auto v = arg<std::vector<std::string>>(key);
    for (const auto& s : vk::secrets::flag_values(v)) vk::secrets::remember(s, vk::secrets::Keep::always);
    return v;
}

json Call::record(const std::string& key) const {
    auto v = arg<json>(key);
    std::vector<std::string> found;
    vk::secrets::collect(v, found);
    for (const auto& s : found) vk::secrets::remember(s, vk::secrets::Keep::always);
    return v;
}

namespace {
// An error text reaches a dialog, a toast and the analytics; a tool's whole standard error is no message.
Answer bounded(Answer a) {
    // Success values and structured errors pass whole, and a text of exactly kErrorTextBytes is
    // not cut.
    if (!a.ok && a.value.is_string() && a.value.get_ref<const std::string&>().size() > text::kErrorTextBytes)
        a.value = text::keep_ends(a.value.get_ref<const std::string&>(), text::kErrorTextBytes);
    return a;
}

}  // namespace

// Masked before it is cut, so no part of a secret is left at a cut.
Answer shown(Answer a) {
    // Masking yields a value only when there is one to put in place; otherwise the answer keeps
    // its own.
    if (auto m = a.ok ? vk::secrets::masked_answer(a.value) : vk::secrets::masked_json(a.value))
        a.value = std::move(*m);
    return bounded(std::move(a));
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_scheduled_text(std::string_view name) {
    return "Command " + std::string(name) + " could not be started: too many commands are running";
}

}  // namespace vk::ipc
