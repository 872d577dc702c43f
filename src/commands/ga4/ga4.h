// Relays analytics batches of the front end to the GA4 Measurement Protocol.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"

namespace commands::ga4 {

// VOSTRELK_GA4_BASE when set, else the public collection host; followed by "/mp/collect".
std::string collect_endpoint();
// The status of the collection's answer; the error texts never hold the address or the secret.
vk::result<std::uint16_t> send_ga4_event(const std::string& measurement_id, const std::string& api_secret,
                                         const std::string& payload);

}  // namespace commands::ga4
