// The Pelvask skills registry on the shared fake peer: the REST API under "/api/v1"
// (search, skill detail, skill file), the backend's listing query "/api/query" and the
// zip download "/api/v1/download". Routes are set per test; what is not set answers 404.
//
//   testing_support::SkillsRegistry reg;
//   reg.search({.body = R"({"results":[]})"});
//   home.vars = reg.env();            // the application then talks to this registry
//   reg.download({.body = testing_support::skill_zip({{"SKILL.md", "# x"}})});
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "http_peer.h"

namespace testing_support {

class SkillsRegistry {
public:
    HttpPeer& peer() { return peer_; }

    std::string api_base() const { return peer_.url("/api/v1"); }
    std::string query_url() const { return peer_.url("/api/query"); }
    std::string download_url() const { return peer_.url("/api/v1/download"); }
    // Scheme and host, no trailing slash.
    std::string site_origin() const;
    // The environment that points the application at this registry.
    std::map<std::string, std::string> env() const;

    void search(std::vector<PeerReply> replies) { peer_.route("/api/v1/search", std::move(replies)); }
    // `slug` as the peer sees the path, percent-decoded.
    void detail(const std::string& slug, std::vector<PeerReply> replies) {
        peer_.route("/api/v1/skills/" + slug, std::move(replies));
    }
    void file(const std::string& slug, std::vector<PeerReply> replies) {
        peer_.route("/api/v1/skills/" + slug + "/file", std::move(replies));
    }
    void listing(std::vector<PeerReply> replies) { peer_.route("/api/query", std::move(replies)); }
    void download(std::vector<PeerReply> replies) { peer_.route("/api/v1/download", std::move(replies)); }

    std::vector<RecordedRequest> requests() const { return peer_.requests(); }
    std::vector<RecordedRequest> requests(const std::string& path) const { return peer_.requests(path); }

private:
    HttpPeer peer_;
};

// A JSON reply.
PeerReply json_reply(const std::string& body, int status = 200);
// A listing answer ("status": "success") with these page items and paging.
std::string listing_body(const std::string& page_json, bool has_more, const std::string& next_cursor = "");
// The bytes of a zip archive holding these files (name → content), in order.
std::string skill_zip(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace testing_support
