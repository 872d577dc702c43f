// The maker's account service: who the signed-in user is, this machine as a client
// device, and the sign-in window that catches the login page's callback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::member {

inline constexpr std::int32_t kAppId = 701;
inline constexpr const char* kAppVersion = "1.5.2";
inline constexpr const char* kProductName = "Vostrelk部署助手";
inline constexpr const char* kLoginWindowLabel = "login";
// The window whose page takes the signed-in user's token.
inline constexpr const char* kMainWindowLabel = "main";
// Never resolves (a reserved name); shared by the injected script and the navigation handler.
inline constexpr const char* kLoginCallbackHost = "login-callback.vostrelk.invalid";

// VOSTRELK_ACCOUNT_API_BASE when set, else the service's address; ends with "/apiv2".
std::string account_api_base();

struct UserBaseInfo {
    std::int64_t member_id = 0;
    std::string username;
    std::optional<std::string> usericon;
    std::int32_t login_way = 0;
    json to_json() const;
};
struct DeviceInfo {
    std::int64_t device_id = 0;
    std::int64_t member_id = 0;
    std::string username;
    std::optional<std::string> usericon;
    std::int32_t login_way = 0;
    std::string user_token;
    json to_json() const;
};

// The envelope of every reply, with the operation's record as `data`.
template <class T>
struct ApiResponse {
    std::int32_t result = 0;
    std::optional<std::string> message;
    std::optional<T> data;
};
// Decodes a reply body; the error names what did not match.
vk::result<ApiResponse<UserBaseInfo>> decode_base_info_reply(const std::string& body);
vk::result<ApiResponse<DeviceInfo>> decode_device_reply(const std::string& body);

vk::result<vk::http::Client> build_client();

vk::result<json> get_base_info(const std::string& pcid, const std::string& user_token);
vk::result<json> get_client_device_id(const std::string& pcid, const std::optional<std::string>& user_token);

// ---- sign-in window ----

std::string login_page_url();
// The bridge object the login page calls, with the callback address built in.
std::string login_bridge_script();
struct LoginCallback {
    std::string user_token;
    std::int64_t expire_time = 0;
};
// The token and expiry of a callback address; nothing for any other address.
std::optional<LoginCallback> parse_login_callback(const std::string& url);
// The navigation decision of the login window (true allows).
bool on_login_navigation(desktop::AppHandle& app, const std::string& url);

vk::status open_login_window(desktop::AppHandle& app);
vk::status open_login_page();
void clear_login_session(desktop::AppHandle& app);

}  // namespace commands::member
