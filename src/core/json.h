// The two JSON document types, one name each. `json` keeps an object's keys in the order they were
// written: the IPC frame, the events and every file we rewrite use it, so a user's file keeps its
// order. `sorted_json` keeps them sorted, for a peer's record that is read and compared by key.
// Both names are global, as the library's own examples spell them, so every layer reads the same.
#pragma once

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using sorted_json = nlohmann::json;
