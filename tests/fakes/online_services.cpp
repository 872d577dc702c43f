/*
 * Turns an envelope into a route on the account service's peer, so a later call for the same
 * endpoint replaces the earlier answer.
 */
#include "online_services.h"

namespace testing_support {

void FakeAccountService::reply(const std::string& endpoint, int result, const json& data, const json& message,
                               int status) {
    json env{{"result", result}};
    if (!message.is_null()) env["message"] = message;
    if (!data.is_null()) env["data"] = data;
    peer.route("/apiv2" + endpoint,
               PeerReply{.status = status, .body = env.dump(), .content_type = "application/json"});
}

}  // namespace testing_support
