#pragma once
// The addresses of the outside services as the front end must see them. They come from the same
// environment overrides the back-end commands read, so one set of variables points the whole
// application (pages and commands alike) at other hosts, for example the local fakes of a test.

#include <string>

#include "core/json.h"

namespace vk::services {

// Only the overrides that are set appear; the front end keeps its built-in address for the rest.
json front_end_overrides();

// The page script that publishes them as `window.__VK_SERVICES__` before any page script runs.
std::string front_end_script();

}  // namespace vk::services
