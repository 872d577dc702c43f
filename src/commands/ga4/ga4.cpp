/*
 * Forwards a payload by POST and returns the HTTP status whatever it is; only a client that cannot
 * be created or a failed transfer is an error. The secret travels in the query string, so error
 * texts pass through mask_value() before they are logged or returned.
 */
#include "commands/ga4/ga4.h"

#include <cstdlib>

#include "commands/network/transfer.h"
#include "core/http.h"
#include "core/logging.h"
#include "core/secrets.h"

namespace commands::ga4 {

using namespace std::chrono_literals;

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::ga4"); }
}  // namespace

std::string collect_endpoint() {
    const char* b = std::getenv("VOSTRELK_GA4_BASE");
    // An empty variable counts as unset.
    return std::string(b && *b ? b : "https://www.google-analytics.com") + "/mp/collect";
}

vk::result<std::uint16_t> send_ga4_event(const std::string& measurement_id, const std::string& api_secret,
                                         const std::string& payload) {
    const std::string url = collect_endpoint() + "?measurement_id=" + measurement_id + "&api_secret=" + api_secret;
    auto client = vk::http::Client::create({.connect_timeout = 10s, .total_timeout = 10s});
    if (!client)
        return vk::fail("Failed to create HTTP client: " +
                        vk::secrets::mask_value(client.error().message, api_secret, "****"));
    auto r = commands::network::send_bounded(
        *client,
        // Error texts ride in the events' properties; a key echoed into one never leaves.
        {.method = "POST",
         .url = url,
         .headers = {{"Content-Type", "application/json"}},
         .body = vk::secrets::mask(payload)});
    if (!r) {
        // Masked once up front, since the same text goes to both the log and the caller.
        auto e = vk::secrets::mask_value(r.error().message, api_secret, "****");
        logger()->warn("[ga4] send_ga4_event 请求失败: {}", e);
        return vk::fail("GA4 request failed: " + e);
    }
    const int status = r->status;
    // A 4xx or 5xx answer is logged but still returned as a value, so callers must check the
    // number.
    if (status >= 400) logger()->warn("[ga4] send_ga4_event HTTP {}", status);
    return static_cast<std::uint16_t>(status);
}

}  // namespace commands::ga4
