// Deploy sources and downloads: source selection with probes and a windowed throughput
// measurement, the `.npmrc` registry line, file downloads with SHA-256 and cancel, the
// CDN manifest fetch, the speed test and API-key checks. Thread-safe: every call builds
// its own HTTP clients; the cancel requests of file downloads are the only shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"
#include "desktop/app_handle.h"

namespace commands::network {

// Stops every file download running now (within a second, also while no data flows) and
// every one started before the next reset_file_download_cancel().
void cancel_file_downloads();
// Lets downloads started from now on run. A download already told to stop stays stopped:
// a reset made for a new download never revives an abandoned one.
void reset_file_download_cancel();
// How long a file download may receive nothing before it ends with an error: 30 s, or the
// milliseconds in VK_DOWNLOAD_IDLE_MS.
std::chrono::milliseconds download_idle_limit();

// The User-Agent of every deploy-source, download and speed-test request.
std::string user_agent();
inline constexpr const char* kAcceptLanguage = "zh-CN,zh;q=0.9,en;q=0.8";

// ---- deploy-source selection ----

struct DeploySourceCandidate {
    std::string url;
    std::int64_t event_id = 0;
    std::optional<std::string> sample_url;
};

struct ProbeOutcome {
    bool reachable = false;
    std::uint64_t latency_ms = 0;
};

struct ThroughputSample {
    double speed_kbps = 0;
    std::uint64_t latency_ms = 0;
    bool reachable = false;
    bool low_confidence = true;
};

struct ProbedCandidate {
    std::string url;
    std::string sample_url;
    bool reachable = false;
    std::uint64_t latency_ms = 0;
    double speed_kbps = 0;
    json to_json() const;
};

struct SelectedDeploySource {
    std::string url;
    std::string sample_url;
    std::int64_t event_id = 0;
    std::string source_type;
    std::uint64_t latency_ms = 0;
    double speed_kbps = 0;
    std::optional<std::string> npmrc_written;
    std::vector<ProbedCandidate> probed;
    json to_json() const;
};

// Reads the `candidates` argument (objects, or arrays of url, eventId and sampleUrl);
// throws the IPC frame's argument error with this prefix on a malformed entry.
std::vector<DeploySourceCandidate> read_candidates(const json& v, const std::string& error_prefix);

vk::result<SelectedDeploySource> select_best_deploy_source(desktop::AppHandle& app, const std::string& source_type,
                                                           const std::vector<DeploySourceCandidate>& candidates,
                                                           const std::optional<std::string>& npmrc_path);
vk::result<SelectedDeploySource> choose_best_source(const std::string& source_type,
                                                    const std::vector<DeploySourceCandidate>& candidates);
ProbeOutcome probe_source_latency(const std::string& target, const std::string& ua);
double sample_source_throughput(const std::string& target, const std::string& ua);
ThroughputSample measure_windowed_throughput(const vk::http::Client& client, const std::string& url);
vk::status write_registry_to_npmrc(const std::string& path, const std::string& registry);

// ---- downloads ----

struct DownloadResult {
    bool success = true;
    std::string path;
    bool verified = true;
    json to_json() const;
};

struct HashCheckResult {
    bool exists = false;
    bool hash_match = false;
    std::optional<std::string> local_hash;
    json to_json() const;
};

// An error (exactly "cancelled" on a cancel request) leaves dest_path as it was before: a
// hash mismatch is an error naming both digests, and so is a silence of download_idle_limit().
// `verified` of a result is therefore always true.
vk::result<DownloadResult> download_to_file(desktop::AppHandle& app, const std::string& url,
                                            const std::string& dest_path, const std::optional<std::string>& sha256,
                                            std::uint32_t step);
vk::result<HashCheckResult> verify_local_file_hash(const std::string& file_path, const std::string& expected_sha256);
vk::status download_no_save(desktop::AppHandle& app, const std::string& url, std::uint32_t step,
                            std::optional<std::uint64_t> max_duration_secs);
vk::result<std::string> fetch_cdn_manifest(const std::string& url);

// ---- speed test ----

struct SpeedTestResult {
    bool reachable = false;
    double speed_kbps = 0;
    std::uint64_t latency_ms = 0;
    json to_json() const;
};

SpeedTestResult test_network_speed(desktop::AppHandle& app, const std::string& url, std::uint64_t timeout_ms,
                                   const std::vector<std::string>& fallback_urls);

// ---- API-key verification ----

// The host by which a base address is recognised as the Gemini API.
inline constexpr const char* kGeminiApiHost = "generativelanguage.googleapis.com";

vk::result<std::string> verify_api_key(const std::string& base_url, const std::string& api_key,
                                       const std::string& model_id);

}  // namespace commands::network
