// Strict JSON reading: nlohmann keeps the last of two equal keys silently, but
// several stores must treat a repeated key as a damaged file.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace vk {

// Parses `text`; a syntax error or a key repeated within one object is an error
// whose text describes it (line and column where the parser knows them).
template <class Json = nlohmann::json>
result<Json> parse_strict(std::string_view text);

// The insertion-ordered document of `text`, built in time linear in its size (nlohmann's ordered
// object finds a key by a linear scan, so parsing an object of n keys took n² steps). A repeated
// key keeps its first place and its last value, as nlohmann's own parser does. The error is the
// parser's text.
result<nlohmann::ordered_json> parse_ordered(std::string_view text);

// True when some object in the text repeats a key; false for text that is not JSON.
bool has_duplicate_keys(std::string_view text);

}  // namespace vk
