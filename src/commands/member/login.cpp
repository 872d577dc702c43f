// The sign-in window: the account service's login page with our own bridge object,
// whose success message becomes a navigation to a callback address that the window's
// navigation handler catches and turns into the event "login-success".
#include <curl/curl.h>

#include <thread>

#include "commands/channel/channel.h"
#include "commands/member/member.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "core/text.h"
#include "desktop/event_names.h"
#include "platform/system.h"

namespace commands::member {

using namespace std::chrono_literals;

namespace {

// Signing in goes through one window and comes back as an event. open_login_window checks the page
// address, removes a window left from an earlier attempt and creates a new one with the injected
// script and the navigation hook. The script answers the page's success message by navigating to
// the callback address; on_login_navigation recognises that through parse_login_callback, sends
// the token to the main window and queues the removal of the login window. Script and parser have
// to agree on host, path and the two query names. open_login_page uses the system browser instead,
// which gets neither script nor hook.
auto logger() { return vk::log::get("vostrelk_app_lib::commands::member"); }

// Compared for exact equality with the parsed path, so the same path with a trailing slash is not
// a callback.
constexpr const char* kCallbackPath = "/login-callback";

struct UrlParts {
    std::string scheme, host, port, path, query;
};

// libcurl does the parsing, so the callback check compares a real host component and not a text
// prefix. CURLU_NON_SUPPORT_SCHEME lets addresses with schemes libcurl cannot transfer parse as
// well. The error text is set only when curl_url_set refuses the address; if no handle can be
// allocated it stays as it was.
std::optional<UrlParts> split_url(const std::string& url, std::string* error = nullptr) {
    CURLU* h = curl_url();
    if (!h) return std::nullopt;
    UrlParts out;
    CURLUcode rc = curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        if (error) *error = curl_url_strerror(rc);
        curl_url_cleanup(h);
        return std::nullopt;
    }
    // A component the address lacks makes curl_url_get return an error code and leaves the field
    // empty. The string it hands out belongs to the caller and must go back through curl_free,
    // which accepts null.
    auto part = [&](CURLUPart p, std::string& dst, unsigned flags = 0) {
        char* v = nullptr;
        if (curl_url_get(h, p, &v, flags) == CURLUE_OK && v) dst = v;
        curl_free(v);
    };
    part(CURLUPART_SCHEME, out.scheme);
    part(CURLUPART_HOST, out.host);
    // With this flag an https address that names no port yields "443" instead of nothing.
    part(CURLUPART_PORT, out.port, CURLU_DEFAULT_PORT);
    part(CURLUPART_PATH, out.path);
    // Fetched without decoding on purpose of order: parse_login_callback must split at '&' and '='
    // before it decodes.
    part(CURLUPART_QUERY, out.query);
    curl_url_cleanup(h);
    return out;
}

// Text that is no valid number becomes 0, the same value the script sends when the page gives no
// expiry.
std::int64_t expiry_of(std::string_view v) { return vk::text::parse_decimal<std::int64_t>(v).value_or(0); }

}  // namespace

std::string login_page_url() {
    return account_api_base() + "/clientlogin?app_id=" + std::to_string(kAppId) +
           "&union_id=" + std::to_string(channel::get_union_id()) + "&version=" + kAppVersion;
}

// Dumping the callback as JSON adds quotes and escapes, which makes it a valid JavaScript literal.
// The text after the prefix is JSON whose forward_data is itself JSON text, hence two parses.
// Requests other than the sign-in message are still answered with onSuccess, and a parse error
// goes to onFailure. The navigation waits 100 ms so that the page's success handler runs before
// the page is left.
std::string login_bridge_script() {
    const std::string callback = std::string("https://") + kLoginCallbackHost + kCallbackPath;
    return "(function () {\n"
           "  var CALLBACK = " +
           sorted_json(callback).dump() +
           ";\n"
           "  var PREFIX = 'sendForwardWindowMessage:';\n"
           "  window.cefQuery = function (params) {\n"
           "    var succeed = function () {\n"
           "      if (params && typeof params.onSuccess === 'function') params.onSuccess('');\n"
           "    };\n"
           "    try {\n"
           "      var request = typeof params === 'string' ? params\n"
           "        : (params && params.request !== undefined && params.request !== null ? String(params.request) : "
           "'');\n"
           "      if (request.indexOf(PREFIX) === 0) {\n"
           "        var outer = JSON.parse(request.slice(PREFIX.length));\n"
           "        var inner = outer && outer.forward_data !== undefined ? JSON.parse(outer.forward_data) : null;\n"
           "        if (inner && inner.message === 'Channel_User_SignIn_Success' &&\n"
           "            inner.data !== undefined && inner.data !== null) {\n"
           "          var token = encodeURIComponent(inner.data.user_token || '');\n"
           "          var expiry = inner.data.expire_time;\n"
           "          if (!expiry) expiry = 0;\n"
           "          var target = CALLBACK + '?user_token=' + token + '&expire_time=' + "
           "encodeURIComponent(String(expiry));\n"
           "          setTimeout(function () { window.location.href = target; }, 100);\n"
           "          succeed();\n"
           "          return;\n"
           "        }\n"
           "      }\n"
           "      succeed();\n"
           "    } catch (e) {\n"
           "      console.error('cefQuery polyfill error:', e);\n"
           "      if (params && typeof params.onFailure === 'function') params.onFailure(0, String(e && e.message || "
           "e));\n"
           "    }\n"
           "  };\n"
           "})();\n";
}

// Scheme and port are not compared. A callback address without a token still gives a record, with
// user_token empty, so the caller can tell a sign-in that ended without a token from an ordinary
// page.
std::optional<LoginCallback> parse_login_callback(const std::string& url) {
    auto u = split_url(url);
    if (!u || u->host != kLoginCallbackHost || u->path != kCallbackPath) return std::nullopt;
    LoginCallback cb;
    std::string_view q = u->query;
    // Splitting comes before decoding, so an encoded separator stays inside its value:
    // "user_token=a%26b&expire_time=60" gives the token "a&b" and the expiry 60. Unknown keys are
    // passed over, and of a repeated key the last value stays.
    while (!q.empty()) {
        auto amp = q.find('&');
        auto pair = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        if (pair.empty()) continue;
        // Without '=' the first substr takes the whole pair as the key, and the value is empty.
        auto eq = pair.find('=');
        std::string key = vk::text::percent_decode(pair.substr(0, eq), true);
        std::string value =
            eq == std::string_view::npos ? std::string() : vk::text::percent_decode(pair.substr(eq + 1), true);
        if (key == "user_token")
            cb.user_token = value;
        else if (key == "expire_time")
            cb.expire_time = expiry_of(value);
    }
    return cb;
}

bool on_login_navigation(desktop::AppHandle& app, const std::string& url) {
    auto cb = parse_login_callback(url);
    if (!cb) return true;
    // Whichever page the login window shows (the login page may hand over to other sites),
    // this address is the end of the sign-in: the window goes in every case.
    if (!cb->user_token.empty()) {
        json payload;
        payload["user_token"] = cb->user_token;
        payload["expire_time"] = cb->expire_time;
        // From here on the token is masked wherever it turns up; this event alone carries it, to
        // the main page, which signs the user in (the popup and any other window never see it).
        vk::secrets::remember(cb->user_token);
        (void)app.emit_unmasked_to(kMainWindowLabel, desktop::events::kLoginSuccess, payload);
    }
    // Queued, so the window goes after this navigation decision has been answered.
    app.run_on_main_thread([&app] {
        // The window is looked up by label when the task runs, so one that has closed in the
        // meantime is no error. The task holds app by reference, so app must outlive it.
        if (auto w = app.get_window(kLoginWindowLabel)) (void)w->destroy();
    });
    return false;
}

vk::status open_login_window(desktop::AppHandle& app) {
    logger()->info("[member] open_login_window called");
    const std::string url = login_page_url();
    std::string why;
    // Checked before the old window is touched: an unusable service address leaves an open login
    // window in place.
    if (!split_url(url, &why)) return vk::fail("Failed to parse URL: " + why);

    // The wait is bounded at 200 rounds of 10 ms, about two seconds on the calling thread. If the
    // label is still taken then, create_window is tried anyway and its error is returned.
    if (auto old = app.get_window(kLoginWindowLabel)) {
        (void)old->destroy();
        // The label is free only once the old window is gone.
        for (int i = 0; i < 200 && app.get_window(kLoginWindowLabel); ++i) std::this_thread::sleep_for(10ms);
    }
    desktop::WindowConfig cfg;
    cfg.label = kLoginWindowLabel;
    cfg.url = url;
    cfg.title = "扫码登录";
    cfg.width = 460;
    cfg.height = 560;
    cfg.center = true;
    cfg.ephemeral = true;
    cfg.init_scripts = {login_bridge_script()};
    // The hook captures app by reference and may be called as long as the window exists, so app
    // has to live longer than the window.
    cfg.on_navigation = [&app](const std::string& target) { return on_login_navigation(app, target); };
    auto w = app.create_window(cfg);
    if (!w) return vk::fail("Failed to create login window: " + w.error());
    return {};
}

vk::status open_login_page() {
    if (auto r = platform::open_with_system(login_page_url()); !r)
        return vk::fail("Failed to open browser: " + r.error());
    return {};
}

// The data is cleared through the window's handle, so that step has to precede destroy. With no
// login window open, nothing is cleared.
void clear_login_session(desktop::AppHandle& app) {
    logger()->info("[member] clear_login_session called");
    if (auto w = app.get_window(kLoginWindowLabel)) {
        (void)w->clear_browsing_data();
        (void)w->destroy();
    }
}

}  // namespace commands::member
