/*
 * Finds out whether our gateway runs, on which port, as which process and for how long.
 * look_at_port combines the port's holder with an HTTP probe, and check_gateway_status builds the
 * full status from it. A full check that finds the gateway answering records it in known_gateway
 * under known_mu; later checks confirm that record cheaply instead of listing sockets and
 * processes again. The same record reveals a gateway still on its old port after the configuration
 * changed, which gateway_left_on_old_port and gateway_port_now pass on to the start and stop
 * commands.
 */
#include "commands/cli/gateway_status.h"

#include <mutex>

#include "commands/cleanup/find_pid.h"
#include "commands/events.h"
#include "commands/vostrelk_sdk/config.h"
#include "core/http.h"
#include "core/logging.h"
#include "core/process.h"
#include "core/text.h"
#include "platform/services.h"

namespace commands::cli {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::cli"); }

// Text that is not a number counts as 0, so one unreadable part does not discard the whole
// duration.
std::uint64_t part_value(std::string_view s) { return vk::text::parse_decimal<std::uint64_t>(s).value_or(0); }

}  // namespace

// Returned by reference, so a changed limit applies to the probes that follow.
ProbeLimits& probe_limits() {
    static ProbeLimits l;
    return l;
}

std::string probe_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

// Only a TCP connection is tried, so this is true for whatever program accepts on the port.
bool is_gateway_listening() {
    return cleanup::port_accepts(vostrelk_sdk::config::read_gateway_port(), probe_limits().tcp_connect);
}

// An answer of whatever status counts, a 404 or 500 included, because it shows that an HTTP server
// is there. Proxies are ignored so that the loopback request is not sent through one, and
// redirects are not followed so that no other address answers in its place.
bool is_gateway_listening_http(std::uint16_t port) {
    auto client = vk::http::Client::create({.total_timeout = probe_limits().http_total, .ignore_proxies = true});
    if (!client) {
        logger()->warn("[cli] 创建 HTTP client 失败: {}", client.error().message);
        return false;
    }
    // The head is the answer; the body is never read, so an endless page cannot hold the probe.
    auto r = client->stream({.url = probe_url(port), .redirects = {.follow = false}},
                            {.on_head = [](const vk::http::Response&) { return false; },
                             .on_data = [](std::string_view) { return false; }});
    if (r) {
        logger()->debug("[cli] gateway HTTP 检查成功: port={}, status={}", port, r->head.status);
        return true;
    }
    // The transfer may end as an error once the head has arrived, for instance because the
    // handlers stop it. The server has answered by then, so this is a success without a known
    // status.
    if (r.error().after_head) {
        logger()->debug("[cli] gateway HTTP 检查成功: port={}, status=?", port);
        return true;
    }
    const char* reason = r.error().kind == vk::http::ErrorKind::timeout   ? "timeout"
                         : r.error().kind == vk::http::ErrorKind::connect ? "connection_refused"
                                                                          : "other";
    logger()->info("[cli] gateway HTTP 检查失败: port={}, reason={}, detail={}", port, reason, r.error().message);
    return false;
}

PortLook look_at_port(std::uint16_t port, bool ask_http) {
    PortLook l;
    l.holder = cleanup::find_port_holder(port);
    // A foreign holder is not probed at all, so answers keeps its initial value.
    if (l.foreign()) return l;
    // Asked also of a port without a listener, so that the probe's log line says why nothing
    // answered; only our gateway's answer counts.
    const bool answered = ask_http && is_gateway_listening_http(port);
    l.answers = answered && l.ours();
    return l;
}

// Reads the elapsed time printed by ps, "[[days-]hours:]minutes:seconds". "12:34" gives 12*60 + 34
// = 754 seconds; "2-13:14:15" gives 172800 + 46800 + 840 + 15 = 220455. Empty text or more than
// three colon parts gives no value.
std::optional<std::uint64_t> parse_etime(std::string_view text) {
    text = vk::text::trim_unicode(text);
    if (text.empty()) return std::nullopt;
    std::uint64_t total = 0;
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        // The days are taken off first, so that the rest splits on colons alone.
        total += part_value(text.substr(0, dash)) * 86'400;
        text = text.substr(dash + 1);
    }
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto c = text.find(':', start);
        parts.push_back(text.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
        if (c == std::string_view::npos) break;
        start = c + 1;
    }
    switch (parts.size()) {
        case 1:
            return total + part_value(parts[0]);
        case 2:
            return total + part_value(parts[0]) * 60 + part_value(parts[1]);
        case 3:
            return total + part_value(parts[0]) * 3600 + part_value(parts[1]) * 60 + part_value(parts[2]);
        default:
            return std::nullopt;
    }
}

std::optional<std::uint64_t> get_process_uptime_secs(std::uint32_t pid) {
    vk::proc::Spec s;
    // The equals sign after etime suppresses the header, so the output is the bare time, or
    // nothing when no such process exists.
    s.argv = {platform::service_tools().ps, "-o", "etime=", "-p", std::to_string(pid)};
    auto r = vk::proc::run(s);
    if (!r) return std::nullopt;
    const std::string raw(vk::text::trim_unicode(vk::text::utf8_lossy(r->out)));
    // The exit code is logged but does not decide; an empty output does.
    logger()->info("[gateway-status] ps etime raw='{}', exit={}", raw, r->code ? std::to_string(*r->code) : "signal");
    if (raw.empty()) return std::nullopt;
    return parse_etime(raw);
}

// pid, uptime_seconds and port_taken_by are always present and null when unknown, whereas port,
// configured_port and config_error are left out when unset. A reader has to allow for both forms.
json GatewayStatus::to_json() const {
    json j = json::object();
    j["running"] = running;
    j["http_ok"] = http_ok;
    if (port) j["port"] = *port;
    j["pid"] = pid ? json(*pid) : json(nullptr);
    j["uptime_seconds"] = uptime_seconds ? json(*uptime_seconds) : json(nullptr);
    j["port_taken_by"] = port_taken_by ? *port_taken_by : json(nullptr);
    if (configured_port) j["configured_port"] = *configured_port;
    if (config_error) j["config_error"] = *config_error;
    return j;
}

namespace {

// The gateway that the last full check found: ours, answering, with a known uptime. While the
// same process still holds the port and answers, a check needs neither the socket listing nor
// the process listing again (each scans the whole process table), and its uptime only grew.
struct KnownGateway {
    std::uint16_t port = 0;
    std::uint32_t pid = 0;
    // The process's start stamp. Together with the pid it identifies the process, since a pid
    // alone can be reused.
    std::uint64_t started = 0;
    // The uptime read at the moment in `at`; a later uptime is this plus the time passed since
    // then.
    std::uint64_t uptime = 0;
    std::chrono::steady_clock::time_point at;
};
std::mutex known_mu;
std::optional<KnownGateway> known_gateway;

// Empty when the process is gone or its start is not known.
std::optional<std::uint64_t> started_of(std::uint32_t pid) {
    auto p = platform::find_process(pid);
    return p ? p->started : std::nullopt;
}

// The known gateway if it is still the process on `port`: the same process (not a later one
// that got its pid) and, where the system tells without a tool, still listening there.
std::optional<KnownGateway> still_known(std::uint16_t port) {
    std::optional<KnownGateway> k;
    {
        // The record is copied under the lock and examined after it is released, so the system
        // queries do not hold up other threads.
        std::lock_guard lk(known_mu);
        k = known_gateway;
    }
    // A vanished process has no start stamp and so differs from the stored one. The listening test
    // is compared with false, so only a definite "no" rejects the record.
    if (!k || k->port != port || started_of(k->pid) != k->started || platform::listens_on(k->pid, port) == false)
        return std::nullopt;
    return k;
}

// Replaces the record; an empty value forgets it.
void remember(std::optional<KnownGateway> k) {
    std::lock_guard lk(known_mu);
    known_gateway = k;
}

}  // namespace

namespace {
// Gives the recorded gateway when the configuration names another port or cannot be read, provided
// that it is still the same process and answers HTTP. Only a gateway recorded by an earlier full
// status check can be found this way. When the configured port matches the record, it returns
// before any query or probe.
std::optional<KnownGateway> left_on_old_port(const vk::result<std::uint16_t>& configured) {
    std::optional<KnownGateway> k;
    {
        std::lock_guard lk(known_mu);
        k = known_gateway;
    }
    if (!k || (configured && *configured == k->port)) return std::nullopt;
    if (!still_known(k->port) || !is_gateway_listening_http(k->port)) return std::nullopt;
    return k;
}
}  // namespace

std::optional<std::uint16_t> gateway_left_on_old_port(const vk::result<std::uint16_t>& configured) {
    auto k = left_on_old_port(configured);
    return k ? std::optional<std::uint16_t>(k->port) : std::nullopt;
}

// For a gateway recorded on port 5000 and still answering there, this gives 5000 even when the
// configuration now says 6000. Otherwise it gives the port that the configuration reader supplies.
std::uint16_t gateway_port_now() {
    const auto configured = vostrelk_sdk::config::read_configured_gateway_port();
    if (auto old = gateway_left_on_old_port(configured)) return *old;
    return vostrelk_sdk::config::read_gateway_port();
}

// Tries the cheapest sources first: a gateway left on its old port, then the recorded gateway on
// the configured port, then a full look at the port with ps for the uptime. The early returns
// leave out the slower queries, and only the full path writes a new record.
GatewayStatus check_gateway_status(desktop::AppHandle& app) {
    commands::emit_i18n_log(app, "cli.gateway_checking_status");
    GatewayStatus st;
    const auto configured = vostrelk_sdk::config::read_configured_gateway_port();
    if (!configured) st.config_error = configured.error();
    // The configuration changed (or went) under a running gateway: it still runs where it listens.
    if (auto k = left_on_old_port(configured)) {
        const auto grown = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - k->at);
        st.port = k->port;
        st.http_ok = st.running = true;
        st.pid = k->pid;
        // A recorded uptime of 100 seconds, read 30 seconds ago, is reported as 130. The steady
        // clock keeps this right when the system time is changed.
        st.uptime_seconds = k->uptime + static_cast<std::uint64_t>(grown.count());
        if (configured) st.configured_port = *configured;
        logger()->warn("[gateway-status] 配置端口={}，Gateway 仍在端口 {} 上运行 (pid={})",
                       configured ? std::to_string(*configured) : configured.error(), k->port, k->pid);
        return st;
    }
    if (!configured) {
        logger()->warn("[gateway-status] 无法读取 Gateway 配置: {}", configured.error());
        // No gateway could be confirmed from the record, so it is dropped. The port is still
        // filled in for display, but nothing is probed.
        remember(std::nullopt);
        st.port = vostrelk_sdk::config::read_gateway_port();
        return st;
    }
    const std::uint16_t port = *configured;
    st.port = port;
    // Stays empty unless the recorded gateway is probed below, which tells "not asked" from "asked
    // without an answer".
    std::optional<bool> http;
    if (auto k = still_known(port)) {
        http = is_gateway_listening_http(port);
        if (*http) {
            const auto grown =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - k->at);
            st.http_ok = st.running = true;
            st.pid = k->pid;
            st.uptime_seconds = k->uptime + static_cast<std::uint64_t>(grown.count());
            logger()->debug("[gateway-status] pid={} still holds port {}: lsof and ps not run", k->pid, port);
            logger()->info("[gateway-status] port={}, http_ok={}, pid={}", port, st.http_ok, some_or_none(st.pid));
            logger()->info("[gateway-status] pid={}, uptime_secs={}", *st.pid, some_or_none(st.uptime_seconds));
            return st;
        }
    }
    // The record could not be confirmed or its gateway did not answer, so it must not serve a
    // later check; line by line below, a new one is earned only by a full success.
    remember(std::nullopt);
    // The known gateway that did not answer just now is asked again only by the next check.
    const auto look = look_at_port(port, !http.has_value());
    const auto& holder = look.holder;
    // The pid is set for a foreign holder as well; port_taken_by is what marks it as not ours.
    if (holder) st.pid = holder->pid;
    if (look.foreign()) {
        // Whatever it answers is not our gateway's answer, and its uptime is not ours either.
        logger()->warn("[gateway-status] 端口 {} 被其他程序占用: {}", port, holder->describe());
        st.port_taken_by = json{{"pid", holder->pid ? json(*holder->pid) : json(nullptr)},
                                {"name", holder->pid ? vk::text::utf8_lossy(holder->name) : holder->describe()}};
        return st;
    }
    // If the probe above already failed, http holds false and look was told not to ask, so http_ok
    // is false here. Otherwise look.answers decides.
    st.http_ok = look.ours() && (http ? *http : look.answers);
    logger()->info("[gateway-status] port={}, http_ok={}, pid={}", port, st.http_ok, some_or_none(st.pid));
    if (st.http_ok) {
        st.running = true;
    } else if (st.pid) {
        logger()->warn("[gateway-status] HTTP 检查失败但进程 PID={} 存在，视为运行中（可能正在初始化或繁忙）", *st.pid);
        st.running = true;
    }
    if (st.pid) {
        // The moment and the start stamp are taken before ps runs. If the pid passed to another
        // process in between, the stored stamp would belong to the earlier one and still_known
        // would reject the record.
        const auto asked = std::chrono::steady_clock::now();
        const auto started = started_of(*st.pid);
        st.uptime_seconds = get_process_uptime_secs(*st.pid);
        logger()->info("[gateway-status] pid={}, uptime_secs={}", *st.pid, some_or_none(st.uptime_seconds));
        // A record needs an answer, an uptime and a start stamp. A gateway that is still
        // initialising is therefore examined in full again by the next check.
        if (st.http_ok && st.uptime_seconds && started)
            remember(KnownGateway{port, *st.pid, *started, *st.uptime_seconds, asked});
    }
    return st;
}

}  // namespace commands::cli
