// The account service, the event report and GA4 collection on local peers.
//
//   FakeAccountService acc;              // "/apiv2/user/..." on its peer
//   acc.reply("/user/getBaseInfo", 1, {{"member_id", 5}, ...});
//   acc.apply(home);                     // VOSTRELK_ACCOUNT_API_BASE
#pragma once

#include <string>

#include "http_peer.h"
#include "test_home.h"

namespace testing_support {

class FakeAccountService {
public:
    HttpPeer peer;
    std::string base() const { return peer.url("/apiv2"); }
    void apply(TempHome& home) const { home.vars["VOSTRELK_ACCOUNT_API_BASE"] = base(); }
    // An envelope {result, message, data} at the endpoint; a null message or data is left out.
    void reply(const std::string& endpoint, int result, const json& data = nullptr, const json& message = nullptr,
               int status = 200);
};

// The event-report service and GA4 collection share one peer.
class FakeReportServices {
public:
    HttpPeer peer;
    void apply(TempHome& home) const {
        home.vars["VOSTRELK_EVENT_REPORT_BASE"] = peer.url("");
        home.vars["VOSTRELK_GA4_BASE"] = peer.url("");
    }
};

}  // namespace testing_support
