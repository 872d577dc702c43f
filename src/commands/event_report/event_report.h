// Usage events to the maker's event-report service, signed with `calc_sign`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace commands::event_report {

// VOSTRELK_EVENT_REPORT_BASE when set, else the service's origin; no trailing "/".
std::string report_base();
// The middle 16 hex digits of MD5(a p v m).
std::string calc_sign(std::int32_t a, const std::string& p, const std::string& v, std::int32_t m);
vk::result<std::int32_t> send_event_report(const std::string& endpoint, const std::string& v, std::int32_t a,
                                           std::int32_t u, const std::string& p, std::int32_t m);
// The reply code of a body: one optionally signed decimal 32-bit integer between white space.
std::optional<std::int32_t> parse_reply_code(const std::string& body);

}  // namespace commands::event_report
