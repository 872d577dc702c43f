/*
 * Downloads one text document over HTTP with a client made for the single call, and turns each way
 * the call can fail into a message for the caller. The URL goes through mask_addresses before it
 * reaches the log.
 */
#include "commands/popup/popup.h"

#include "commands/network/transfer.h"
#include "core/address_mask.h"
#include "core/http.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands::popup {

using namespace std::chrono_literals;

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::popup"); }
}  // namespace

vk::result<std::string> fetch_popup_config(const std::string& url) {
    logger()->debug("[popup] fetch_popup_config: {}", vk::mask_addresses(url));
    auto client = vk::http::Client::create({.total_timeout = 10s, .user_agent = std::string(kUserAgent)});
    if (!client) return vk::fail("HTTP client error: " + client.error().message);
    auto r = commands::network::send_bounded(*client, {.url = url});
    if (!r) {
        // A failure flagged after_head is reported as a broken read and returns without a warning;
        // any other is logged first and reported as a failed request.
        if (r.error().after_head) return vk::fail("Failed to read response: " + r.error().message);
        logger()->warn("[popup] fetch_popup_config 请求失败: {}", r.error().message);
        return vk::fail("Request failed: " + r.error().message);
    }
    if (!r->is_success()) {
        logger()->warn("[popup] fetch_popup_config HTTP {}", r->status_line());
        return vk::fail("HTTP " + r->status_line());
    }
    return vk::text::utf8_lossy(r->body);
}

}  // namespace commands::popup
