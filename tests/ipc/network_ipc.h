// What the network suites share: the runner, the fake peer and a filter for keyed log lines.
#pragma once

#include <string>
#include <vector>

#include "http_peer.h"
#include "test_home.h"

namespace network_ipc {

using namespace std::chrono_literals;
using testing_support::call;
using testing_support::HttpPeer;
using testing_support::PeerReply;
using testing_support::run_ipc;
using testing_support::TempHome;

// The "deploy:log" events that carry this i18n key, in order.
inline std::vector<json> keyed(const testing_support::IpcRun& r, const std::string& key) {
    std::vector<json> out;
    for (const auto& e : r.events("deploy:log"))
        if (e.value("i18n_key", "") == key) out.push_back(e);
    return out;
}

// An address on 127.0.0.1 where nothing listens.
inline std::string closed_url(const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(testing_support::closed_port()) + path;
}

}  // namespace network_ipc
