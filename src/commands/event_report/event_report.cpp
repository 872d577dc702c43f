/*
 * Posts one usage event as JSON and turns the plain-text reply into a number. send_event_report()
 * masks both texts, signs them through calc_sign(), posts to an address built from report_base()
 * and hands the reply to parse_reply_code(). Transport trouble and unreadable replies come back as
 * errors, whereas a negative code from the service is a normal result that callers must check for.
 */
#include "commands/event_report/event_report.h"

#include <cstdlib>
#include <optional>

#include "commands/network/transfer.h"
#include "core/address_mask.h"
#include "core/digest.h"
#include "core/http.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "core/text.h"

namespace commands::event_report {

using namespace std::chrono_literals;

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::event_report"); }
}  // namespace

std::string report_base() {
    if (const char* b = std::getenv("VOSTRELK_EVENT_REPORT_BASE"); b && *b) return b;
    return "https://report.rivoxen.com";
}

std::string calc_sign(std::int32_t a, const std::string& p, const std::string& v, std::int32_t m) {
    // The parts are joined in this order without separators: a=1, p="home", v="2.0" and m=3 give
    // "1home2.03".
    const std::string input = std::to_string(a) + p + v + std::to_string(m);
    return vk::crypto::Digest::hex_of(vk::crypto::Algorithm::md5, input).substr(8, 16);
}

std::optional<std::int32_t> parse_reply_code(const std::string& body) {
    return vk::text::parse_decimal<std::int32_t>(vk::text::trim_unicode(body));
}

vk::result<std::int32_t> send_event_report(const std::string& endpoint, const std::string& version, std::int32_t a,
                                           std::int32_t u, const std::string& page, std::int32_t m) {
    // The texts leave masked, and the signature covers what leaves.
    const std::string v = vk::secrets::mask(version);
    const std::string p = vk::secrets::mask(page);
    // `u` is sent but takes no part in the signature.
    sorted_json body{{"a", a}, {"k", calc_sign(a, p, v, m)}, {"m", m}, {"p", p}, {"u", u}, {"v", v}};
    auto client = vk::http::Client::create({.connect_timeout = 8s, .total_timeout = 8s});
    if (!client) return vk::fail("Failed to create HTTP client: " + client.error().message);
    const std::string url = report_base() + "/api/" + endpoint;
    auto r = commands::network::send_bounded(
        *client, {.method = "POST",
                  .url = url,
                  .headers = {{"Content-Type", "application/json"}},
                  .body = body.dump(-1, ' ', false, sorted_json::error_handler_t::replace)});
    if (!r) {
        // after_head separates a failure while reading the response from one of the request
        // itself; only the latter is logged here.
        if (r.error().after_head) return vk::fail("Failed to read response: " + r.error().message);
        logger()->warn("[event_report] {} m={} 请求失败: {}", endpoint, m, r.error().message);
        return vk::fail("Request failed: " + r.error().message);
    }
    const std::string text = vk::text::utf8_lossy(r->body);
    // Parsed before the status is looked at: "-3" sent with HTTP 500 is returned as -3, while an
    // HTML page with HTTP 500 becomes an error that holds the status line and not the page.
    auto code = parse_reply_code(text);
    // An error page of a failing service is told by its status; a code it sends with any status is read.
    if (!code && !r->is_success()) {
        logger()->warn("[event_report] {} m={} HTTP {}", endpoint, m, r->status_line());
        return vk::fail("Report service returned HTTP " + r->status_line());
    }
    if (!code) {
        logger()->warn("[event_report] {} m={} 响应解析失败: {}", endpoint, m, text);
        return vk::fail("Failed to parse response: " + vk::with_peer(text, url));
    }
    if (*code < 0) logger()->warn("[event_report] {} m={} 服务端返回错误码: {}", endpoint, m, *code);
    return *code;
}

}  // namespace commands::event_report
