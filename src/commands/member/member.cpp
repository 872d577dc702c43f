// The account service client: its fixed request values, the envelope of its replies
// and the two queries about the user and the device.
#include "commands/member/member.h"

#include <cstdlib>
#include <limits>

#include "commands/channel/channel.h"
#include "commands/network/transfer.h"
#include "core/address_mask.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "desktop/ipc_frame.h"

namespace commands::member {

namespace http = vk::http;
using namespace std::chrono_literals;

namespace {

// Both queries build a key-sorted body, post it through account_request and get back a typed
// envelope, whose result code they then judge. Decoding runs through Reader, which keeps the first
// error, so a decoder reads its fields in a row and checks once at the end. Errors are told apart
// by stage: no client, transport, HTTP status, unreadable reply, service code, and success without
// data. A record that passes is turned back into JSON by its to_json for the caller.
auto logger() { return vk::log::get("vostrelk_app_lib::commands::member"); }

// Reads members by key as a strict record decoder does; a mismatch ends the decoding.
struct Reader {
    // Only a reference, so the document must outlive the Reader.
    const json& obj;
    // Empty as long as everything has matched. The first failure stays, since later ones do not
    // overwrite it.
    std::string error;

    // Absence is the only failure here. A member that is present but null is returned and then
    // fails the type check in integer or text.
    const json* need(const char* key) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            if (error.empty()) error = std::string("missing field `") + key + "`";
            return nullptr;
        }
        return &*it;
    }
    void mismatch(const json& v, const char* expected) {
        if (error.empty()) error = "invalid type: " + vk::ipc::describe(v) + ", expected " + expected;
    }
    // On failure the result is 0, which looks like a real value, so the caller must check error
    // before using the record.
    template <class Int>
    Int integer(const char* key, const char* name) {
        const json* v = need(key);
        if (!v) return 0;
        bool fits = false;
        // Unsigned is tested first because is_number_integer is true for unsigned values too, and
        // reading a huge one as signed would wrap. For a 32-bit field 2147483647 fits and
        // 2147483648 does not. A number such as 1.0 is a float and matches neither branch.
        if (v->is_number_unsigned())
            fits = v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
        else if (v->is_number_integer())
            fits = v->get<std::int64_t>() >= std::numeric_limits<Int>::min() &&
                   v->get<std::int64_t>() <= std::numeric_limits<Int>::max();
        if (!fits) {
            mismatch(*v, name);
            return 0;
        }
        return static_cast<Int>(v->get<std::int64_t>());
    }
    std::string text(const char* key) {
        const json* v = need(key);
        if (!v) return {};
        if (!v->is_string()) {
            mismatch(*v, "a string");
            return {};
        }
        return v->get<std::string>();
    }
    // A missing member and an explicit null mean the same, no value; a value of another type is
    // still an error.
    std::optional<std::string> optional_text(const char* key) {
        auto it = obj.find(key);
        if (it == obj.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) {
            mismatch(*it, "a string");
            return std::nullopt;
        }
        return it->get<std::string>();
    }
};

// The unnamed pointer is never read. Its type alone selects the overload, which lets decode_reply
// call decode for whichever record it was instantiated with.
vk::result<UserBaseInfo> decode(const json& v, UserBaseInfo*) {
    if (!v.is_object()) return vk::fail("invalid type: " + vk::ipc::describe(v) + ", expected struct UserBaseInfo");
    Reader r{v, {}};
    UserBaseInfo u;
    u.member_id = r.integer<std::int64_t>("member_id", "i64");
    u.username = r.text("username");
    u.usericon = r.optional_text("usericon");
    u.login_way = r.integer<std::int32_t>("login_way", "i32");
    if (!r.error.empty()) return vk::fail(r.error);
    return u;
}

// Every member but usericon is required here, user_token included, so a device reply without a
// token fails to decode.
vk::result<DeviceInfo> decode(const json& v, DeviceInfo*) {
    if (!v.is_object()) return vk::fail("invalid type: " + vk::ipc::describe(v) + ", expected struct DeviceInfo");
    Reader r{v, {}};
    DeviceInfo d;
    d.device_id = r.integer<std::int64_t>("device_id", "i64");
    d.member_id = r.integer<std::int64_t>("member_id", "i64");
    d.username = r.text("username");
    d.usericon = r.optional_text("usericon");
    d.login_way = r.integer<std::int32_t>("login_way", "i32");
    d.user_token = r.text("user_token");
    if (!r.error.empty()) return vk::fail(r.error);
    return d;
}

// Only result is required. A refusal such as {"result":-1000} therefore decodes with data empty,
// and the query can act on its code. When data is present and not null it must match the record,
// whatever the result code says.
template <class T>
vk::result<ApiResponse<T>> decode_reply(const std::string& body) {
    auto doc = vk::parse_strict<json>(body);
    if (!doc) return vk::fail(doc.error());
    if (!doc->is_object())
        return vk::fail("invalid type: " + vk::ipc::describe(*doc) + ", expected struct ApiResponse");
    Reader r{*doc, {}};
    ApiResponse<T> out;
    out.result = r.integer<std::int32_t>("result", "i32");
    out.message = r.optional_text("message");
    if (!r.error.empty()) return vk::fail(r.error);
    if (auto it = doc->find("data"); it != doc->end() && !it->is_null()) {
        auto d = decode(*it, static_cast<T*>(nullptr));
        if (!d) return vk::fail(d.error());
        out.data = std::move(*d);
    }
    return out;
}

// POST of a JSON body (keys ascending) to the account service, decoded with the record.
template <class T>
vk::result<ApiResponse<T>> account_request(const std::string& endpoint, const sorted_json& body) {
    auto client = build_client();
    if (!client) return vk::fail(client.error());
    const std::string url = account_api_base() + endpoint;
    // The replace handler turns invalid UTF-8 in a value into the replacement character; with the
    // default handler dump would throw.
    auto r = commands::network::send_bounded(
        *client, {.method = "POST",
                  .url = url,
                  .headers = {{"Content-Type", "application/json"}},
                  .body = body.dump(-1, ' ', false, sorted_json::error_handler_t::replace)});
    if (!r) {
        // An error marked after_head is worded as a response that could not be parsed and names
        // the peer; other errors count as a failed request.
        if (r.error().after_head) return vk::fail("Failed to parse response: " + vk::with_peer(r.error().message, url));
        return vk::fail("Network request failed: " + r.error().message);
    }
    // The body is decoded before the HTTP status is looked at, so a service that sends a proper
    // envelope with an error status still gets its own result code through to the query.
    auto reply = decode_reply<T>(r->body);
    // An error page of a failing service is not a reply we misread: it is told by its status.
    if (!reply && !r->is_success()) return vk::fail("Account service returned HTTP " + r->status_line());
    if (!reply) return vk::fail("Failed to parse response: " + vk::with_peer(reply.error(), url));
    return reply;
}

// Keeps the usericon key in the output, with null for no icon.
json icon(const std::optional<std::string>& i) { return i ? json(*i) : json(nullptr); }

}  // namespace

// A variable that is set but empty counts as unset. Endpoints are appended directly and begin with
// '/', so an override should not end with one.
std::string account_api_base() {
    if (const char* b = std::getenv("VOSTRELK_ACCOUNT_API_BASE"); b && *b) return b;
    return "https://account.rivoxen.com/apiv2";
}

json UserBaseInfo::to_json() const {
    json j;
    j["member_id"] = member_id;
    j["username"] = username;
    j["usericon"] = icon(usericon);
    j["login_way"] = login_way;
    return j;
}

// The output contains user_token in plain text, so it must not be logged as a whole.
json DeviceInfo::to_json() const {
    json j;
    j["device_id"] = device_id;
    j["member_id"] = member_id;
    j["username"] = username;
    j["usericon"] = icon(usericon);
    j["login_way"] = login_way;
    j["user_token"] = user_token;
    return j;
}

// decode_reply is local to this source, so these two wrappers are what other sources can call.
vk::result<ApiResponse<UserBaseInfo>> decode_base_info_reply(const std::string& body) {
    return decode_reply<UserBaseInfo>(body);
}
vk::result<ApiResponse<DeviceInfo>> decode_device_reply(const std::string& body) {
    return decode_reply<DeviceInfo>(body);
}

vk::result<http::Client> build_client() {
    auto c = http::Client::create(
        {.connect_timeout = 10s, .total_timeout = 30s, .user_agent = std::string("Vostrelk/") + kAppVersion});
    if (!c) return vk::fail("Failed to create HTTP client: " + c.error().message);
    // Moved into a new result because the error type changes from the client's structured error to
    // plain text.
    return std::move(*c);
}

vk::result<json> get_base_info(const std::string& pcid, const std::string& user_token) {
    auto log = logger();
    log->info("[member] get_base_info called");
    // The pcid goes out twice, alone and as a one-element list: "p1" gives "lspcid":["p1"] and
    // "pcid":"p1".
    sorted_json body{{"app_id", kAppId},
                     {"lspcid", sorted_json::array({pcid})},
                     {"pcid", pcid},
                     {"union_id", channel::get_union_id()},
                     {"user_token", user_token},
                     {"version", kAppVersion}};
    auto r = account_request<UserBaseInfo>("/user/getBaseInfo", body);
    if (!r) return vk::fail(r.error());
    // Only 1 is success. The two known refusals get fixed texts; another code keeps the service's
    // message, so code 5 with "busy" ends as "Failed to get user info: busy (code=5)".
    switch (r->result) {
        case -2000:
            log->warn("[member] get_base_info: invalid app_id");
            return vk::fail(std::string("Invalid app_id"));
        case -1000:
            log->warn("[member] get_base_info: token expired");
            return vk::fail(std::string("Not logged in or token expired"));
        case 1:
            // This line runs before the check for missing data, so it must not dereference
            // blindly; it logs 0 in that case.
            log->info("[member] get_base_info ok, member_id={}", r->data ? r->data->member_id : 0);
            if (!r->data) return vk::fail(std::string("Missing 'data' field in response"));
            return r->data->to_json();
        default:
            return vk::fail("Failed to get user info: " + r->message.value_or("") +
                            " (code=" + std::to_string(r->result) + ")");
    }
}

vk::result<json> get_client_device_id(const std::string& pcid, const std::optional<std::string>& user_token) {
    auto log = logger();
    // Only the length of the pcid and the presence of a token are logged, not the values.
    log->info("[member] get_client_device_id called, pcid_len={}, has_token={}", pcid.size(), user_token.has_value());
    sorted_json body{{"app_id", kAppId},
                     {"pcid", pcid},
                     {"product_name", kProductName},
                     {"union_id", channel::get_union_id()},
                     {"version", kAppVersion}};
    // An absent token and an empty one are treated alike: the key is left out of the body. Adding
    // it last does not disturb the ascending key order.
    if (user_token && !user_token->empty()) body["user_token"] = *user_token;
    auto r = account_request<DeviceInfo>("/user/getClientDeviceId", body);
    if (!r) return vk::fail(r.error());
    if (r->result == 1) {
        log->info("[member] get_client_device_id ok, member_id={}", r->data ? r->data->member_id : 0);
        if (!r->data) return vk::fail(std::string("Missing 'data' field in response"));
        return r->data->to_json();
    }
    // Unlike get_base_info, no code gets a text of its own here; the number and the service's
    // message go into both the log and the error.
    log->warn("[member] get_client_device_id failed: code={}, msg={}", r->result, r->message.value_or(""));
    return vk::fail("Failed to get device ID: " + r->message.value_or("") + " (code=" + std::to_string(r->result) +
                    ")");
}

}  // namespace commands::member
