// The remote configuration document, fetched for the front end from the address it composes.
#pragma once

#include <string>

#include "core/result.h"

namespace commands::popup {

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36";

// The body of a 2xx answer. Only http and https addresses are fetched, within 10 s.
vk::result<std::string> fetch_popup_config(const std::string& url);

}  // namespace commands::popup
