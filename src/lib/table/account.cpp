// Commands of the account and online services.
#include "commands/analytics_store/analytics_store.h"
#include "commands/channel/channel.h"
#include "commands/credentials/credentials.h"
#include "commands/event_report/event_report.h"
#include "commands/ga4/ga4.h"
#include "commands/member/member.h"
#include "commands/pcid/pcid.h"
#include "commands/popup/popup.h"
#include "commands/token_service/token_service.h"
#include "lib/ipc.h"

namespace vk::ipc {

namespace {
namespace ts = commands::token_service;
namespace member = commands::member;
namespace store = commands::analytics_store;
namespace cred = commands::credentials;

// Bridge and gateway answers go on as the peer wrote them, keys in its order.
Answer passed_on(const vk::result<json>& r) {
    // The error leaves as a json value. This return must come before the dereference below,
    // because r holds no value to read when the call failed.
    if (!r) return err(json(r.error()));
    return ok(*r);
}

// A row pairs a command name and a kind with a lambda that unpacks the Call, runs a service
// function and wraps the outcome. The wrapper follows the return: answer() for a result, ok() for
// a plain value with no error to report, passed_on() for json from the peer. The lambdas capture
// nothing, so the table can be constexpr; a captured runtime value would break that. Work that may
// block belongs in an async row, since a sync one holds up the window's thread.
constexpr Command kAccount[] = {
    {"generate_pcid", Kind::async, [](const Call&) { return answer(commands::pcid::generate_pcid()); }},
    {"get_cached_pcid", Kind::sync,
     [](const Call&) {
         auto c = commands::pcid::read_cached_pcid();
         // No cached id is a normal outcome here: the caller gets a successful null, not an error,
         // and no new id is generated in its place.
         return c ? ok(*c) : ok(nullptr);
     }},

    {"token_save_token", Kind::async,
     [](const Call& c) {
         // Tokens and other secrets in this table are read with secret() or secret_opt(), not
         // arg<std::string>(). Keep to that when a row gains another one.
         auto token = c.secret("token");
         // Without a userId the token is still saved; the function receives an empty optional,
         // which it can tell apart from the id 0.
         auto uid = c.opt<std::int64_t>("userId");
         return answer(ts::token_save_token(token, uid));
     }},
    {"token_clear_token", Kind::async, [](const Call&) { return answer(ts::token_clear_token()); }},
    {"token_has_stored_token", Kind::async, [](const Call&) { return ok(ts::token_has_stored_token()); }},
    {"token_check_bridge_health", Kind::async, [](const Call&) { return answer(ts::token_check_bridge_health()); }},
    {"token_merge_fragment", Kind::async,
     [](const Call& c) {
         // The three ids share one type, so swapping source and target would compile and merge in
         // the wrong direction. Keep these reads and the call below in the same order.
         auto source = c.arg<std::int64_t>("sourceTokenId");
         auto target = c.arg<std::int64_t>("targetTokenId");
         auto member = c.arg<std::int64_t>("memberId");
         return passed_on(ts::token_merge_fragment(source, target, member));
     }},
    {"token_get_purchase_history", Kind::async,
     [](const Call& c) {
         auto member = c.opt<std::int64_t>("memberId");
         // Here deviceId is text, while token_fetch_user_token and platform_auto_configure read
         // the same key as a 64-bit integer. Code copied between these rows needs its type
         // changed.
         auto device = c.opt<std::string>("deviceId");
         return passed_on(ts::token_get_purchase_history(member, device));
     }},
    {"token_fetch_user_token", Kind::async,
     [](const Call& c) {
         auto token = c.secret("userToken");
         auto pcid = c.arg<std::string>("pcid");
         // Member and device are both optional 64-bit integers side by side in the call, so the
         // compiler will not notice if they trade places.
         auto member = c.opt<std::int64_t>("memberId");
         auto device = c.opt<std::int64_t>("deviceId");
         return passed_on(ts::token_fetch_user_token(token, pcid, member, device));
     }},
    {"platform_auto_configure", Kind::async,
     [](const Call& c) {
         auto token = c.secret("userToken");
         auto pcid = c.arg<std::string>("pcid");
         auto member = c.opt<std::int64_t>("memberId");
         auto device = c.opt<std::int64_t>("deviceId");
         // Takes the same four arguments as token_fetch_user_token, but its result goes through
         // answer() and not passed_on().
         return answer(ts::platform_auto_configure(token, pcid, member, device));
     }},
    {"token_get_balance", Kind::async, [](const Call&) { return answer(ts::token_get_balance()); }},
    {"token_refresh_current_token", Kind::async,
     [](const Call& c) { return passed_on(ts::token_refresh_current_token(c.arg<std::int64_t>("memberId"))); }},
    {"token_get_models", Kind::async, [](const Call&) { return passed_on(ts::token_get_models()); }},
    {"token_get_usage", Kind::async,
     [](const Call& c) {
         // The page has no default: a call without it fails before any request for usage is made.
         // The model may be left out.
         auto page = c.arg<std::int32_t>("page");
         auto model = c.opt<std::string>("model");
         return passed_on(ts::token_get_usage(page, model));
     }},
    {"token_chat", Kind::async,
     [](const Call& c) {
         // The body stays raw json, so nothing about its shape is checked here; token_chat
         // receives it whole, together with the app and the request id.
         auto body = c.arg<json>("body");
         auto id = c.arg<std::string>("requestId");
         return answer(ts::token_chat(c.app(), body, id));
     }},

    {"get_base_info", Kind::async,
     [](const Call& c) {
         auto pcid = c.arg<std::string>("pcid");
         auto token = c.secret("userToken");
         return answer(member::get_base_info(pcid, token));
     }},
    {"get_client_device_id", Kind::async,
     [](const Call& c) {
         auto pcid = c.arg<std::string>("pcid");
         // The token may be missing here, unlike in get_base_info, which takes the same two keys
         // but requires both.
         auto token = c.secret_opt("userToken");
         return answer(member::get_client_device_id(pcid, token));
     }},
    {"get_login_url", Kind::sync, [](const Call&) { return ok(member::login_page_url()); }},
    {"open_login_window", Kind::async, [](const Call& c) { return answer(member::open_login_window(c.app())); }},
    {"open_login_page", Kind::async, [](const Call&) { return answer(member::open_login_page()); }},
    {"clear_login_session", Kind::async,
     [](const Call& c) {
         // No result is read from this call, so the command answers with an empty success as soon
         // as it returns.
         member::clear_login_session(c.app());
         return ok();
     }},
    {"get_union_id_cmd", Kind::sync, [](const Call&) { return ok(commands::channel::get_union_id()); }},

    {"send_event_report", Kind::async,
     [](const Call& c) {
         // All six values are required and passed by position. Three are text and three are 32-bit
         // integers, so a swap within either group compiles. Reading them in separate statements
         // also fixes which bad one is reported first; C++ leaves the evaluation order of call
         // arguments open.
         auto endpoint = c.arg<std::string>("endpoint");
         auto v = c.arg<std::string>("v");
         auto a = c.arg<std::int32_t>("a");
         auto u = c.arg<std::int32_t>("u");
         auto p = c.arg<std::string>("p");
         auto m = c.arg<std::int32_t>("m");
         return answer(commands::event_report::send_event_report(endpoint, v, a, u, p, m));
     }},
    {"send_ga4_event", Kind::async,
     [](const Call& c) {
         auto id = c.arg<std::string>("measurementId");
         auto secret = c.secret("apiSecret");
         // The payload is text, not json, so it goes to send_ga4_event without being parsed or
         // checked in this row.
         auto payload = c.arg<std::string>("payload");
         return answer(commands::ga4::send_ga4_event(id, secret, payload));
     }},
    {"analytics_store_append", Kind::sync,
     [](const Call& c) { return answer(store::analytics_store_append(c.arg<std::string>("lines"))); }},
    {"analytics_store_read_pending", Kind::sync,
     [](const Call&) { return answer(store::analytics_store_read_pending()); }},
    {"analytics_store_clear", Kind::sync, [](const Call&) { return answer(store::analytics_store_clear()); }},
    {"fetch_popup_config", Kind::async,
     [](const Call& c) { return answer(commands::popup::fetch_popup_config(c.arg<std::string>("url"))); }},

    // The secret service may block on an unlock prompt: never on the window's thread.
    {"credential_store_read", Kind::async,
     [](const Call& c) { return answer(cred::credential_store_read(c.arg<std::string>("name"))); }},
    {"credential_store_write", Kind::async,
     [](const Call& c) {
         // Name and secret are read before the store is touched, so a bad argument fails the
         // command without a partial write.
         auto name = c.arg<std::string>("name");
         auto secret = c.secret("secret");
         return answer(cred::credential_store_write(name, secret));
     }},
    {"credential_store_remove", Kind::async,
     [](const Call& c) { return answer(cred::credential_store_remove(c.arg<std::string>("name"))); }},
};
}  // namespace

// The span points into a constexpr array with static storage, so it stays valid for the whole run
// and nobody has to free it. Its length comes from the array: a new row is included without a
// count to update.
std::span<const Command> account_commands() { return kAccount; }

}  // namespace vk::ipc
