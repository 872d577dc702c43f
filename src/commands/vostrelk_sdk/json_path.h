// Read-only navigation of untyped JSON documents by a list of object keys.
#pragma once

#include <initializer_list>
#include <string>

#include "core/json.h"

namespace commands::vostrelk_sdk::json_path {

// The value at the key path, or nullptr when a step is missing or not an object.
template <class J>
const J* find(const J& doc, std::initializer_list<std::string> keys) {
    const J* cur = &doc;
    for (const auto& k : keys) {
        if (!cur->is_object()) return nullptr;
        auto it = cur->find(k);
        if (it == cur->end()) return nullptr;
        cur = &*it;
    }
    return cur;
}

template <class J>
J* find_mut(J& doc, std::initializer_list<std::string> keys) {
    return const_cast<J*>(find(static_cast<const J&>(doc), keys));
}

// The text at the key path, or nullptr when it is missing or no text.
template <class J>
const std::string* text(const J& doc, std::initializer_list<std::string> keys) {
    const J* v = find(doc, keys);
    return (v && v->is_string()) ? &v->template get_ref<const std::string&>() : nullptr;
}

}  // namespace commands::vostrelk_sdk::json_path
