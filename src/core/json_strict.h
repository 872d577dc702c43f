// Strict JSON reading: nlohmann keeps the last of two equal keys silently, but
// several stores must treat a repeated key as a damaged file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace vk {

// How deep any JSON text from outside may nest. The files, outputs and bodies we read nest a few
// levels; walking, dumping and destroying a value recurse once per level, so a text nested a
// hundred thousand levels (two hundred kilobytes) would end the process instead of failing.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The error when `text` nests deeper than kMaxJsonDepth, before any parser sees it; nothing when
// it does not (also when it is no JSON at all: the parser tells that).
std::optional<std::string> too_deep(std::string_view text);

// Parses `text`; a syntax error, nesting past the bound or a key repeated within one object is an
// error whose text describes it (line and column where the parser knows them).
template <class J = sorted_json>
result<J> parse_strict(std::string_view text);
// The same without the repeated-key check, for bodies whose last key wins.
template <class J = sorted_json>
result<J> parse_bounded(std::string_view text);
// A discarded value (is_discarded()) for text that does not parse or nests past the bound.
template <class J = sorted_json>
J parse_lenient(std::string_view text);

// The insertion-ordered document of `text`, built in time linear in its size (nlohmann's ordered
// object finds a key by a linear scan, so parsing an object of n keys took n² steps). A repeated
// key keeps its first place and its last value, as nlohmann's own parser does. The error is the
// parser's text.
result<json> parse_ordered(std::string_view text);

// True when some object in the text repeats a key; false for text that is not JSON.
bool has_duplicate_keys(std::string_view text);

}  // namespace vk
