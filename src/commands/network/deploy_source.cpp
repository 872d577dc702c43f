// Deploy-source selection: latency probes in parallel, a windowed throughput measurement
// of the two quickest, and the registry line of an `.npmrc`.
#include <algorithm>
#include <filesystem>
#include <future>

#include "commands/events.h"
#include "commands/network/internal.h"
#include "commands/network/network.h"
#include "core/address_mask.h"
#include "core/fsutil.h"
#include "core/runtime.h"
#include "core/text.h"
#include "desktop/ipc_frame.h"

namespace commands::network {

namespace http = vk::http;
using detail::Clock;
using detail::fixed1;
using detail::logger;

namespace {

// select_best_deploy_source runs the whole choice and reports it to the app. choose_best_source
// drops candidates with a blank URL, probes the rest for latency, samples the speed of the
// quickest reachable ones and lets pick_winner decide. Its lists kept, targets, outcomes and speed
// run in parallel, so one index means the same candidate in each. For an npm source with a path
// given, the winner's address then goes into the .npmrc, and a failure there does not undo the
// choice. read_candidates turns the incoming JSON into the candidate list.
constexpr std::uint64_t kRangeEnd = 16'777'215;
// Warm-up ends at this many bytes or after kWarmup, whichever comes first, so a fast source does
// not spend the full second on it.
constexpr std::uint64_t kWarmupBytes = 1'048'576;
// One more than kRangeEnd, because the end of a byte range is inclusive: 0 to 16'777'215 is
// 16'777'216 bytes. The cap counts all bytes received, warm-up included.
constexpr std::uint64_t kWindowMaxBytes = 16'777'216;
constexpr std::uint64_t kLowConfidenceBytes = 65'536;
constexpr auto kWarmup = std::chrono::milliseconds(1000);
constexpr auto kWindow = std::chrono::milliseconds(2000);
// Counted from the start of the body, not of the window. Warm-up and window normally end by about
// 3000 ms; if a late chunk opens the window at 3000 ms, this limit cuts it to 1500 ms.
constexpr auto kHardStop = std::chrono::milliseconds(4500);
constexpr std::size_t kMeasured = 2;

// Asking for identity encoding keeps compression out of the byte counts.
http::Headers base_headers() {
    return {{"Accept", "*/*"}, {"Accept-Encoding", "identity"}, {"Accept-Language", kAcceptLanguage}};
}

std::string trimmed(const std::string& s) { return std::string(vk::text::trim_unicode(s)); }

// A sample URL that is blank after trimming counts as none, and the source's own address is
// probed.
std::string probe_target(const DeploySourceCandidate& c) {
    if (c.sample_url) {
        auto t = trimmed(*c.sample_url);
        if (!t.empty()) return t;
    }
    return trimmed(c.url);
}

// Unicode white space removed at the front only: a sentinel keeps the end as it is.
std::string trim_start(const std::string& s) {
    // With the sentinel, "  a " becomes "  a x", is trimmed to "a x" and ends as "a ". Text of
    // white space alone leaves just the sentinel, so pop_back always has a character to remove.
    std::string t(vk::text::trim_unicode(s + "x"));
    t.pop_back();
    return t;
}

// JSON has no infinity or NaN, so such a speed is given as null.
json speed_json(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A registry address that npm would read as more than one line, or as something other than
// a web address, must never reach the file.
bool safe_registry(const std::string& r) {
    // The loop reads unsigned char because a signed one would make UTF-8 bytes negative, and they
    // would then fail the test for control characters.
    for (unsigned char ch : r)
        if (ch < 0x20 || ch == 0x7f) return false;
    auto lower = vk::text::to_lower_ascii(r);
    return vk::text::starts_with(lower, "http://") || vk::text::starts_with(lower, "https://");
}

}  // namespace

// The highest speed above 0 wins. If there is none, the lowest latency among the reachable
// decides; ties go to the earlier entry in both cases. Latencies 20, 35 and 50 with speeds 300,
// 900 and 0 give index 1; with all speeds 0 they give index 0. Index 0 also comes back when
// nothing is reachable, so the caller must rule that out first. speeds needs an entry for each
// outcome.
std::size_t detail::pick_winner(const std::vector<ProbeOutcome>& outcomes, const std::vector<double>& speeds) {
    std::optional<std::size_t> winner;
    double best = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].reachable && speeds[i] > best) {
            best = speeds[i];
            winner = i;
        }
    }
    if (winner) return *winner;
    std::optional<std::size_t> quickest;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].reachable && (!quickest || outcomes[i].latency_ms < outcomes[*quickest].latency_ms))
            quickest = i;
    return quickest.value_or(0);
}

json ProbedCandidate::to_json() const {
    return json{{"url", url},
                {"sampleUrl", sample_url},
                {"reachable", reachable},
                {"latencyMs", latency_ms},
                {"speedKbps", speed_json(speed_kbps)}};
}

json SelectedDeploySource::to_json() const {
    json list = json::array();
    for (const auto& p : probed) list.push_back(p.to_json());
    return json{{"url", url},
                {"sampleUrl", sample_url},
                {"eventId", event_id},
                {"sourceType", source_type},
                {"latencyMs", latency_ms},
                {"speedKbps", speed_json(speed_kbps)},
                {"npmrcWritten", npmrc_written ? json(*npmrc_written) : json(nullptr)},
                {"probed", std::move(list)}};
}

// A candidate may be an object or a positional list of url, eventId and optional sampleUrl, so
// ["u", 7] is accepted. The first bad element throws ArgError and the whole list is rejected.
std::vector<DeploySourceCandidate> read_candidates(const json& v, const std::string& prefix) {
    using vk::ipc::ArgError;
    using vk::ipc::convert_value;
    if (!v.is_array()) throw ArgError(prefix + "invalid type: " + vk::ipc::describe(v) + ", expected a sequence");
    std::vector<DeploySourceCandidate> out;
    for (const auto& e : v) {
        DeploySourceCandidate c;
        // An explicit null means the same as a missing sampleUrl.
        auto sample = [&](const json& s) {
            if (!s.is_null()) c.sample_url = convert_value<std::string>(prefix, s);
        };
        if (e.is_object()) {
            // These checks must come before the reads below: operator[] on a const JSON object
            // requires the key to exist.
            if (!e.contains("url")) throw ArgError(prefix + "missing field `url`");
            if (!e.contains("eventId")) throw ArgError(prefix + "missing field `eventId`");
            c.url = convert_value<std::string>(prefix, e["url"]);
            c.event_id = convert_value<std::int64_t>(prefix, e["eventId"]);
            if (e.contains("sampleUrl")) sample(e["sampleUrl"]);
        } else if (e.is_array()) {
            if (e.size() < 2 || e.size() > 3)
                throw ArgError(prefix + "invalid length " + std::to_string(e.size()) +
                               ", expected struct DeploySourceCandidate with 3 elements");
            c.url = convert_value<std::string>(prefix, e[0]);
            c.event_id = convert_value<std::int64_t>(prefix, e[1]);
            if (e.size() == 3) sample(e[2]);
        } else {
            throw ArgError(prefix + "invalid type: " + vk::ipc::describe(e) +
                           ", expected struct DeploySourceCandidate");
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Any HTTP status counts as reachable, since only the arrival of the response head is timed. A
// fresh client has no open connection, so the latency includes connecting. A failure of any kind
// gives the default outcome.
ProbeOutcome probe_source_latency(const std::string& target, const std::string& ua) {
    auto client = http::Client::create(
        {.connect_timeout = std::chrono::seconds(3), .total_timeout = std::chrono::seconds(3), .user_agent = ua});
    if (!client) return {};
    auto headers = base_headers();
    headers.push_back({"Range", "bytes=0-0"});
    auto start = Clock::now();
    std::optional<std::uint64_t> latency;
    (void)client->stream({.url = target, .headers = headers}, {.on_head = [&](const http::Response&) {
                             latency = detail::whole_ms(Clock::now() - start);
                             // Returning false ends the transfer at the head, even if the server
                             // ignores the one-byte range. The stream's own result is therefore
                             // ignored, and a set latency is the sign of success.
                             return false;
                         }});
    if (!latency) return {};
    return {true, *latency};
}

// The start of a download is slower than its steady rate, so bytes and time are counted only from
// the end of the warm-up where possible. Reachability and latency are filled in even when the
// status is an error and no speed can be measured.
ThroughputSample measure_windowed_throughput(const http::Client& client, const std::string& url) {
    auto headers = base_headers();
    headers.push_back({"Range", "bytes=0-" + std::to_string(kRangeEnd)});
    ThroughputSample out;
    auto start = Clock::now();
    bool ok_status = false;
    Clock::time_point body_start{}, window_start{};
    std::uint64_t received = 0, window_bytes = 0;
    bool window = false;

    http::StreamHandlers h;
    h.on_head = [&](const http::Response& head) {
        out.reachable = true;
        out.latency_ms = detail::whole_ms(Clock::now() - start);
        ok_status = head.is_success();
        body_start = Clock::now();
        // An error status stops the transfer here, so the size of an error page is never taken for
        // throughput.
        return ok_status;
    };
    h.on_data = [&](std::string_view chunk) {
        received += chunk.size();
        auto now = Clock::now();
        if (!window) {
            // The chunk that ends the warm-up is included in window_bytes and so is not measured;
            // counting starts with the next one.
            if (now - body_start >= kWarmup || received >= kWarmupBytes) {
                window = true;
                window_start = now;
                window_bytes = received;
            }
            return true;
        }
        // Returning false stops the download. These limits are tested only when a chunk arrives,
        // so a stalled transfer has to be ended by the client's total timeout.
        return !(now - window_start >= kWindow || received >= kWindowMaxBytes || now - body_start >= kHardStop);
    };
    // A read error or the client's limit ends the reading; what was counted stays.
    (void)client.stream({.url = url, .headers = headers}, h);
    if (!out.reachable || !ok_status) return out;

    auto now = Clock::now();
    double bytes = 0, secs = 0;
    // Data must have arrived after the window opened. With 1 MiB received at its start and 3 MiB
    // after 2 seconds, the result is 2048 KB over 2 s, or 1024 KB/s.
    if (window && received > window_bytes) {
        bytes = static_cast<double>(received - window_bytes);
        secs = detail::seconds(now - window_start);
        out.low_confidence = received - window_bytes < kLowConfidenceBytes;
    } else if (received > 0) {
        // The body ended before the window had any data, as with a small sample file. The whole
        // body over its whole time is used, slow start included, hence the low confidence mark.
        bytes = static_cast<double>(received);
        secs = detail::seconds(now - body_start);
        out.low_confidence = true;
    } else {
        return out;
    }
    // The floor of one millisecond prevents a division by zero when a small body arrives at once.
    out.speed_kbps = bytes / 1024.0 / std::max(secs, 0.001);
    return out;
}

// The total of 6 seconds leaves room for the 4.5 second stop after connecting and ends transfers
// that stall. A client that cannot be created gives 0, which pick_winner treats like a source
// without a measured speed.
double sample_source_throughput(const std::string& target, const std::string& ua) {
    auto client = http::Client::create(
        {.connect_timeout = std::chrono::seconds(3), .total_timeout = std::chrono::seconds(6), .user_agent = ua});
    if (!client) return 0;
    return measure_windowed_throughput(*client, target).speed_kbps;
}

vk::result<SelectedDeploySource> choose_best_source(const std::string& source_type,
                                                    const std::vector<DeploySourceCandidate>& candidates) {
    // Holds pointers into candidates, which stays unchanged for the whole call.
    std::vector<const DeploySourceCandidate*> kept;
    for (const auto& c : candidates)
        if (!trimmed(c.url).empty()) kept.push_back(&c);
    if (kept.empty()) return vk::fail("没有可用的 " + source_type + " 部署源候选（含有效 URL 的候选为空）");

    const std::string ua = user_agent();
    std::vector<std::string> targets;
    for (const auto* c : kept) targets.push_back(probe_target(*c));

    // Each task owns copies of its target and user agent, so it does not depend on the local
    // lists.
    std::vector<std::future<ProbeOutcome>> pending;
    for (const auto& t : targets)
        pending.push_back(vk::Runtime::instance().spawn_blocking([t, ua] { return probe_source_latency(t, ua); }));
    std::vector<ProbeOutcome> outcomes;
    // Futures are read in the order they were started, not finished, so outcomes[i] belongs to
    // kept[i].
    for (auto& f : pending) outcomes.push_back(f.get());

    std::vector<std::size_t> reachable;
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (outcomes[i].reachable) reachable.push_back(i);
    if (reachable.empty()) {
        std::string tried;
        for (std::size_t i = 0; i < targets.size(); ++i) tried += (i ? ", " : "") + vk::mask_addresses(targets[i]);
        return vk::fail("所有 " + source_type + " 部署源候选均不可达（已尝试: " + tried + "）");
    }

    // Sorts indices and leaves the parallel lists as they are. The stable sort keeps the caller's
    // order among equal latencies.
    auto by_latency = reachable;
    std::stable_sort(by_latency.begin(), by_latency.end(),
                     [&](std::size_t a, std::size_t b) { return outcomes[a].latency_ms < outcomes[b].latency_ms; });
    // Candidates that are not sampled keep 0, so they cannot beat a measured speed in pick_winner.
    std::vector<double> speed(kept.size(), 0.0);
    // The downloads run one after another, because at the same time they would share the line and
    // lower each other's figures.
    for (std::size_t k = 0; k < std::min(kMeasured, by_latency.size()); ++k) {
        auto i = by_latency[k];
        speed[i] = sample_source_throughput(targets[i], ua);
    }

    SelectedDeploySource out;
    auto log = logger();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        out.probed.push_back(
            {trimmed(kept[i]->url), targets[i], outcomes[i].reachable, outcomes[i].latency_ms, speed[i]});
        log->info("[deploy-source] {} 候选: {}, reachable={}, latency={}ms, speed={}KB/s", source_type,
                  vk::mask_addresses(targets[i]), outcomes[i].reachable, outcomes[i].latency_ms, fixed1(speed[i]));
    }
    // At least one candidate is reachable at this point, so the index returned belongs to a
    // reachable one.
    auto w = detail::pick_winner(outcomes, speed);
    out.url = trimmed(kept[w]->url);
    out.sample_url = targets[w];
    out.event_id = kept[w]->event_id;
    out.source_type = source_type;
    out.latency_ms = outcomes[w].latency_ms;
    out.speed_kbps = speed[w];
    return out;
}

// Both checks come before the file system is touched, so a refused address or path creates no
// directory. The existing file stays as it is until the single write at the end.
vk::status write_registry_to_npmrc(const std::string& path, const std::string& registry) {
    if (!safe_registry(registry)) return vk::fail("registry 地址非法（须为 http/https 且不含控制字符），未写入 .npmrc");
    // This is a plain text search, so two dots inside a file name are refused as well.
    if (path.find("..") != std::string::npos) return vk::fail(".npmrc 路径非法（含相对穿越）: " + path);
    std::filesystem::path p(path);
    if (p.has_parent_path() && !p.parent_path().empty()) {
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec) return vk::fail("创建 .npmrc 目录失败: " + vk::fs::errno_text(ec.value()));
    }
    std::vector<std::string> lines;
    std::error_code ec;
    // A file that does not exist is no error: lines stays empty and a new file with just the
    // registry line is written.
    if (std::filesystem::exists(std::filesystem::status(p, ec))) {
        auto text = vk::fs::read_file(p);
        if (!text) return vk::fail("读取现有 .npmrc 失败: " + text.error().message);
        // The file is rewritten as a whole, so content that is not valid UTF-8 is refused and left
        // alone.
        if (!vk::text::is_valid_utf8(*text))
            return vk::fail("读取现有 .npmrc 失败: stream did not contain valid UTF-8");
        std::string_view rest = *text;
        // Splits at '\n' and drops a '\r' only directly before it, so "a=1\r\nb=2" gives "a=1" and
        // "b=2", written back with plain line feeds. A final line feed produces no extra empty
        // line.
        while (!rest.empty()) {
            auto nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines.emplace_back(line);
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
        // Removes earlier registry lines, indented ones too, so that only the new one remains.
        // Scoped entries such as "@scope:registry=" begin differently and stay.
        std::erase_if(lines, [](const std::string& l) {
            auto body = trim_start(l);
            return vk::text::starts_with(body, "registry=") || vk::text::starts_with(body, "registry ");
        });
    }
    // Trailing slashes are dropped, so an address ending in "/npm/" is written ending in "/npm".
    std::string reg = registry;
    while (!reg.empty() && reg.back() == '/') reg.pop_back();
    lines.push_back("registry=" + reg);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    out += "\n";
    auto w = vk::fs::write_atomic(p, out, {.through_links = true});
    if (!w) return vk::fail("写入 .npmrc 失败: " + w.error());
    return {};
}

vk::result<SelectedDeploySource> select_best_deploy_source(desktop::AppHandle& app, const std::string& source_type,
                                                           const std::vector<DeploySourceCandidate>& candidates,
                                                           const std::optional<std::string>& npmrc_path) {
    // The count is taken before filtering, so it includes candidates with a blank URL.
    emit_i18n_log(app, "network.source_select_start", json{{"type", source_type}, {"count", candidates.size()}});
    auto chosen = choose_best_source(source_type, candidates);
    if (!chosen) return chosen;
    // A reference into chosen, so setting npmrc_written below changes the result that is returned.
    auto& out = *chosen;
    emit_i18n_log(app, "network.source_selected",
                  json{{"type", source_type},
                       {"url", vk::mask_addresses(out.url)},
                       {"latency", out.latency_ms},
                       {"speed", fixed1(out.speed_kbps)}});
    if (source_type == "npm" && npmrc_path) {
        auto w = write_registry_to_npmrc(*npmrc_path, out.url);
        if (w) {
            out.npmrc_written = *npmrc_path;
            emit_i18n_log(app, "network.npmrc_written", json{{"path", *npmrc_path}});
        } else {
            // The failure is only reported to the app; npmrc_written stays unset and appears as
            // null in the JSON, while the selection itself still succeeds.
            emit_i18n_log(app, "network.npmrc_write_failed", json{{"error", w.error()}});
        }
    }
    return chosen;
}

}  // namespace commands::network
