// The client of the Pelvask skills registry: its REST API (search, detail, files), its
// backend's listing query and skill download, and the records they exchange.
// Thread-safe: a provider is immutable after construction and every request makes
// its own transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extract.h"
#include "core/http.h"
#include "core/json.h"
#include "core/result.h"

namespace commands::pelvask::provider {

inline constexpr std::uint32_t kDefaultPageSize = 24;
inline constexpr std::uint32_t kRetries = 3;
inline constexpr const char* kFallbackQuery = "search";
inline constexpr const char* kUserAgent = "VostrelkTool/1.0";
inline constexpr const char* kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/146.0.0.0 "
    "Safari/537.36 Edg/146.0.0.0";
inline constexpr const char* kConvexClient = "npm-1.34.1";

// Where the registry lives. The defaults can be replaced through the environment
// (PELVASK_API_BASE, PELVASK_QUERY_URL, PELVASK_DOWNLOAD_URL, PELVASK_SITE_ORIGIN).
struct Settings {
    std::string api_base = "https://pelvask.ai/api/v1";
    std::string query_endpoint = "https://backend.pelvask.ai/api/query";
    std::string download_endpoint = "https://backend.pelvask.ai/api/v1/download";
    std::string site_origin = "https://pelvask.ai";
    // The first retry waits this long, each further one twice as long.
    std::chrono::milliseconds retry_base{1000};
    // A peer's Retry-After beyond this is cut to it.
    std::chrono::seconds retry_after_cap{60};
    // The most a skill archive may weigh.
    std::uint64_t max_archive_bytes = 200ull * 1024 * 1024;
    // What one skill may expand to: instructions, scripts and a few assets.
    vk::extract::Limits unpack_limits{.max_bytes = 256ull * 1024 * 1024, .max_entries = 10000};
};
Settings settings_from_env();

// ---- records -------------------------------------------------------------------

enum class SortField { downloads, stars, updated_at };
std::string_view sort_text(SortField f);

struct BrowseOptions {
    SortField sort = SortField::downloads;
    bool highlighted_only = false;
    bool non_suspicious_only = false;
    // The argument object; an unknown sort or a non-boolean flag is refused with a text naming it.
    static vk::result<BrowseOptions> from_json(const json& v);
};

struct SkillSummary {
    std::string slug;
    std::optional<std::string> display_name, summary, version;
    std::optional<double> score;
    std::optional<std::uint64_t> updated_at, download_count;
    std::optional<std::string> author;
    json to_json() const;
};

struct SearchResponse {
    std::vector<SkillSummary> results;
    std::optional<std::string> next_cursor;
    json to_json() const;
};

struct DetailStats {
    std::optional<double> downloads, stars;
};
struct DetailSkill {
    std::string slug;
    std::optional<std::string> display_name, summary;
    std::optional<DetailStats> stats;
    std::optional<double> updated_at;
};
struct DetailVersion {
    std::optional<std::string> version, license;
};
struct DetailOwner {
    std::optional<std::string> handle, display_name;
};
// The REST detail answer; a listing item has the same three parts.
struct DetailApiResponse {
    std::optional<DetailSkill> skill;
    std::optional<DetailVersion> latest_version;
    std::optional<DetailOwner> owner;
};
using ConvexBrowseItem = DetailApiResponse;

struct ConvexBrowseValue {
    bool has_more = false;
    std::optional<std::string> next_cursor;
    std::vector<ConvexBrowseItem> page;
};
struct ConvexQueryResponse {
    std::string status;
    std::optional<ConvexBrowseValue> value;
};

struct SkillDetail {
    std::string slug;
    std::optional<std::string> display_name, summary, author, license;
    std::optional<std::uint64_t> download_count, stars;
    std::optional<std::string> version;
    std::string pelvask_url;
    json to_json() const;
};

// Strict decoding: repeated keys, missing required keys and wrong types fail the whole body.
vk::result<SearchResponse> decode_search_response(std::string_view body);
vk::result<DetailApiResponse> decode_detail_response(std::string_view body);
vk::result<ConvexQueryResponse> decode_query_response(std::string_view body);
// The listing query's body.
struct ConvexQueryRequest {
    std::string path = "skills:listPublicPageV4";
    std::string format = "convex_encoded_json";
    std::vector<json> args;
    json to_json() const;
};
ConvexQueryRequest listing_request(std::uint32_t page_size, const BrowseOptions& opts,
                                   const std::optional<std::string>& cursor);
// A listing item as a search item; nothing for an item without `skill`.
std::optional<SkillSummary> summary_of(const ConvexBrowseItem& item);
// A number as an unsigned 64-bit count: fraction cut, negatives 0, too large the maximum.
std::uint64_t saturating_u64(double v);

// ---- text helpers --------------------------------------------------------------

// Letters, digits and "-._~" kept, every other UTF-8 byte as "%XX".
std::string encode_uri_component(std::string_view text);
// The file without its leading "---" ... "---" block.
std::string strip_yaml_frontmatter(const std::string& content);
// The delay a Retry-After value asks for, when it is a plain count of seconds.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);

// ---- the provider --------------------------------------------------------------

class SkillProvider {
public:
    virtual ~SkillProvider() = default;
    virtual vk::result<SearchResponse> search(const std::string& query, std::optional<std::uint32_t> limit,
                                              const std::optional<std::string>& cursor,
                                              const std::optional<BrowseOptions>& options) const = 0;
    virtual vk::result<SkillDetail> get_detail(const std::string& slug) const = 0;
    virtual vk::result<std::string> get_readme(const std::string& slug) const = 0;
};

class OfficialProvider final : public SkillProvider {
public:
    // `base` is the REST API base; trailing "/" are dropped.
    explicit OfficialProvider(const std::string& base, Settings settings = {});

    const std::string& base_url() const { return base_url_; }
    const Settings& settings() const { return settings_; }

    // GET with retries on 429, 5xx and other non-final statuses; the last response when they run out.
    vk::result<vk::http::Response> get_with_retry(const std::string& url, std::uint32_t retries) const;

    vk::result<SearchResponse> search(const std::string& query, std::optional<std::uint32_t> limit,
                                      const std::optional<std::string>& cursor,
                                      const std::optional<BrowseOptions>& options) const override;
    // The listing for an empty query; a failed listing falls back to the REST search, and fails only when
    // that fails too.
    vk::result<SearchResponse> browse(std::uint32_t page_size, const BrowseOptions& opts,
                                      const std::optional<std::string>& cursor) const;
    vk::result<SkillDetail> get_detail(const std::string& slug) const override;
    vk::result<std::string> get_readme(const std::string& slug) const override;

    // Downloads the skill's zip and unpacks it as "{skills folder}/{slug}"; the folder's path.
    // The archive is unpacked beside it first, so a failure leaves an installed skill as it was.
    vk::result<std::string> download_and_install(const std::string& slug) const;

private:
    vk::result<vk::http::Response> send(const vk::http::Request& req) const;
    vk::result<SearchResponse> listing(std::uint32_t page_size, const BrowseOptions& opts,
                                       const std::optional<std::string>& cursor) const;
    std::string search_url(const std::string& query, std::uint32_t page_size,
                           const std::optional<std::string>& cursor) const;
    vk::http::Headers browser_headers(bool convex) const;
    vk::result<SearchResponse> rest_search(const std::string& query, std::uint32_t page_size,
                                           const std::optional<std::string>& cursor) const;

    std::string base_url_;
    Settings settings_;
};

}  // namespace commands::pelvask::provider
