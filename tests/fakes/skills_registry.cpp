/*
 * Gives a test what it needs to stand in for the registry: the environment that points the
 * application at the local peer, and ready JSON and zip bodies for the peer's routes. The bodies
 * are plain strings, so a test builds them first and hands them to a route inside a reply.
 */
#include "skills_registry.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "archive_builder.h"
#include "core/json.h"

namespace testing_support {

std::string SkillsRegistry::site_origin() const { return "http://127.0.0.1:" + std::to_string(peer_.port()); }

std::map<std::string, std::string> SkillsRegistry::env() const {
    return {{"PELVASK_API_BASE", api_base()},
            {"PELVASK_QUERY_URL", query_url()},
            {"PELVASK_DOWNLOAD_URL", download_url()},
            {"PELVASK_SITE_ORIGIN", site_origin()}};
}

PeerReply json_reply(const std::string& body, int status) {
    PeerReply r;
    r.status = status;
    r.body = body;
    r.content_type = "application/json";
    return r;
}

std::string listing_body(const std::string& page_json, bool has_more, const std::string& next_cursor) {
    // page_json is parsed, not pasted in, so malformed text throws here in the test instead of
    // reaching the application.
    json v{{"hasMore", has_more}, {"page", json::parse(page_json)}};
    if (!next_cursor.empty()) v["nextCursor"] = next_cursor;
    return json{{"status", "success"}, {"value", v}}.dump();
}

std::string skill_zip(const std::vector<std::pair<std::string, std::string>>& files) {
    ArchiveBuilder b(ArchiveBuilder::Kind::zip);
    for (const auto& [name, content] : files) b.file(name, content);
    // The random suffix keeps test processes running side by side off each other's archive.
    auto tmp =
        std::filesystem::temp_directory_path() / ("skill-zip-" + std::to_string(std::random_device{}()) + ".zip");
    b.write(tmp);
    std::ifstream in(tmp, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(tmp);
    return bytes;
}

}  // namespace testing_support
