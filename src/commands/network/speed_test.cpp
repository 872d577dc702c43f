// The network speed test: the windowed measurement on each address in turn, two attempts
// each, stopping at the first positive speed.
#include <thread>

#include "commands/events.h"
#include "commands/network/internal.h"
#include "commands/network/network.h"
#include "core/address_mask.h"

namespace commands::network {

namespace http = vk::http;
using detail::fixed1;
using detail::fixed2;

// Measures download speed for a primary URL and then its fallbacks, in order, and reports each
// attempt and each address to the page. An address gets a second attempt only if the first brought
// no positive speed, and the first positive speed ends the whole test. Failures are not returned
// as errors: they show as an unreachable result or a speed of 0. In the JSON form a speed that is
// not finite becomes null, since JSON has no number for it.
json SpeedTestResult::to_json() const {
    return json{{"reachable", reachable},
                {"speed_kbps", std::isfinite(speed_kbps) ? json(speed_kbps) : json(nullptr)},
                {"latency_ms", latency_ms}};
}

namespace {
constexpr int kAttempts = 2;
constexpr auto kRetryPause = std::chrono::milliseconds(500);
constexpr std::uint64_t kMinTotalMs = 6000;
}  // namespace

SpeedTestResult test_network_speed(desktop::AppHandle& app, const std::string& url, std::uint64_t timeout_ms,
                                   const std::vector<std::string>& fallback_urls) {
    std::vector<std::string> urls{url};
    urls.insert(urls.end(), fallback_urls.begin(), fallback_urls.end());
    // Short timeouts are raised: 3000 becomes 6000 ms, while 10000 stays. The limit goes to each
    // attempt's client, so it does not bound the test as a whole.
    const auto total = std::chrono::milliseconds(std::max(timeout_ms, kMinTotalMs));

    SpeedTestResult overall;
    // Counts from 1 because `n` is also the index shown on the page; 1 is the primary URL.
    for (std::size_t n = 1; n <= urls.size(); ++n) {
        const std::string address = vk::mask_addresses(urls[n - 1]);
        std::string label = n == 1 ? "Primary URL" : "Fallback URL";
        emit_i18n_log(app, "network.speed_test_url", json{{"label", label}, {"index", n}, {"url", address}});
        // Starts fresh for each address, so an earlier address's latency cannot leak into this
        // one's summary.
        SpeedTestResult result;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            if (attempt > 1) {
                emit_i18n_log(app, "network.speed_test_retry", json{{"attempt", attempt}});
                std::this_thread::sleep_for(kRetryPause);
            }
            auto client = http::Client::create(
                {.connect_timeout = std::chrono::seconds(10), .total_timeout = total, .user_agent = user_agent()});
            if (!client) {
                emit_i18n_log(app, "network.speed_test_connect_failed",
                              json{{"attempt", attempt}, {"error", client.error().message}});
                // A client that could not be built uses up an attempt and leaves `result` as it
                // was.
                continue;
            }
            auto m = measure_windowed_throughput(*client, address);
            std::string kbps = fixed1(m.speed_kbps);
            // The page works out the megabytes and the mark of a doubtful figure itself.
            const json shown{{"reachable", m.reachable},
                             {"speed_kbps", kbps},
                             {"mbps", fixed2(m.speed_kbps / 1024.0)},
                             {"latency", m.latency_ms},
                             {"suffix", m.low_confidence ? " (low_conf)" : ""}};
            emit_i18n_log_with_line(app, texts::format("network.speed_test_result", shown), "network.speed_test_result",
                                    json{{"reachable", m.reachable},
                                         {"speed_kbps", kbps},
                                         {"latency", m.latency_ms},
                                         {"low_confidence", m.low_confidence}});
            if (m.speed_kbps > 0) {
                result = {true, m.speed_kbps, m.latency_ms};
                // Leaves only the attempt loop; the summary for this address is still sent before
                // the return.
                break;
            }
            // Reachable without a measurable speed: remembered, but the next attempt still runs.
            // If that one is unreachable, this result stands.
            if (m.reachable) result = {true, 0, m.latency_ms};
        }
        std::string kbps = fixed1(result.speed_kbps);
        emit_i18n_log(app, "network.speed_test_summary",
                      json{{"reachable", result.reachable}, {"speed", kbps}, {"latency", result.latency_ms}});
        if (result.speed_kbps > 0) return result;
        // Kept in case no address yields a speed. Later ones overwrite earlier ones, so the last
        // reachable address supplies the latency; with none reachable, the default of unreachable
        // and zeros is returned.
        if (result.reachable) overall = result;
    }
    return overall;
}

}  // namespace commands::network
