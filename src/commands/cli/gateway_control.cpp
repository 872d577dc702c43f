/*
 * Starts, stops and restarts the gateway by running the tool's sub-commands and then checking the
 * port itself. A start first looks for a gateway already running, on the configured port or one it
 * was left on; otherwise it prepares the configuration, runs the service command, falls back to
 * installing the service or to a detached process, and ends in wait_until_ready. A stop is
 * confirmed by watching the port, and a restart is a stop followed by a start. look_at_port tells
 * our gateway from another program throughout, so a foreign holder ends a command with an error.
 */
#include "commands/cli/gateway_control.h"

#include <fmt/format.h>

#include <thread>

#include "commands/cleanup/find_pid.h"
#include "commands/cli/gateway_status.h"
#include "commands/cli/lines.h"
#include "commands/cli/tool_output.h"
#include "commands/events.h"
#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/gateway.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/logging.h"
#include "core/process.h"
#include "core/text.h"

namespace commands::cli {

namespace {

using clock = std::chrono::steady_clock;
namespace config = vostrelk_sdk::config;

auto logger() { return vk::log::get("vostrelk_app_lib::commands::cli"); }

// The start's front-end lines; a silent start sends none of them.
struct Reporter {
    desktop::AppHandle& app;
    bool silent;
    void i18n(commands::texts::Key key, std::optional<json> params = {}) const {
        if (!silent) commands::emit_i18n_log(app, key, std::move(params));
    }
    void output(const std::string& text) const {
        if (silent) return;
        for (const auto& l : output_lines(text)) emit_tool_output(app, l);
    }
};

std::string since(clock::time_point t) { return vostrelk_sdk::runner::seconds_since(t); }

// Logs and reports the foreign holder, then returns the error, so a caller can end with this call.
// It never yields a value.
vk::result<bool> port_taken(const Reporter& rep, std::uint16_t port, const cleanup::PortHolder& h) {
    logger()->warn("[cli] gateway 端口 {} 被其他程序占用: {}", port, h.describe());
    rep.i18n("cli.gateway_port_taken", json{{"port", port}, {"holder", h.describe()}});
    return vk::fail(port_taken_error(port, h.describe()));
}

// Polls until our gateway answers HTTP, a foreign program appears on the port, or the attempts run
// out. With the default timings the sleeps are 2, 3, 3, 3, 3, 5 and 5 seconds, 24 in total, to
// which the time of the probes is added.
vk::result<bool> wait_until_ready(const Reporter& rep) {
    const auto begin = clock::now();
    const std::uint16_t port = config::read_gateway_port();
    const auto& t = start_timings();
    for (int attempt = 1; attempt <= t.attempts; ++attempt) {
        // Attempts count from 1 and the list from 0: attempt 1 waits readiness[0], and an attempt
        // past the end of the list takes fallback_wait.
        const std::size_t i = static_cast<std::size_t>(attempt - 1);
        std::this_thread::sleep_for(i < t.readiness.size() ? t.readiness[i] : t.fallback_wait);
        const auto look = look_at_port(port, true);
        logger()->info("[cli] gateway 启动检测: attempt={}/{}, http_ok={}, 已等待={}s", attempt, t.attempts,
                       look.answers, since(begin));
        // Another program took the port while ours was starting: whatever it answers, ours cannot
        // come up there.
        if (look.foreign()) return port_taken(rep, port, *look.holder);
        if (look.answers) {
            const std::string secs = since(begin);
            rep.i18n("cli.gateway_start_success");
            logger()->info("[cli] gateway 启动成功，总耗时={}s", secs);
            rep.i18n("cli.gateway_start_time", json{{"secs", secs}, {"attempts", attempt}});
            return true;
        }
        // The last failed attempt is left out here, because the final failure lines follow at
        // once.
        if (attempt != t.attempts) rep.i18n("cli.gateway_not_ready", json{{"attempt", attempt}});
    }
    const std::string secs = since(begin);
    logger()->warn("[cli] gateway 启动失败，总等待={}s", secs);
    rep.i18n("cli.gateway_start_wait_failed", json{{"secs", secs}});
    rep.i18n("cli.gateway_start_failed");
    return vk::fail("Gateway start failed: service not running, check logs or run vostrelk doctor");
}

// Puts the settings in place that a local start relies on. A step that fails is only logged and
// the others still run; whether the gateway comes up is judged later by the readiness probes.
void prepare_config() {
    if (auto r = config::ensure_gateway_mode("local"); !r)
        logger()->warn("[cli] ensure_gateway_mode 失败: {}", r.error());
    if (auto r = config::ensure_local_device_auto_approve(); !r)
        logger()->warn("[cli] ensure_local_device_auto_approve 失败: {}", r.error());
    if (auto r = config::ensure_gateway_token(); !r) logger()->warn("[cli] ensure_gateway_token 失败: {}", r.error());
}

}  // namespace

StartTimings& start_timings() {
    static StartTimings t;
    return t;
}

std::string port_taken_error(std::uint16_t port, const std::string& holder) {
    return fmt::format("port {} is held by another program: {}", port, holder);
}

// HTTP is not asked, so a gateway that holds the port but is still initialising counts too.
bool our_gateway_holds_port() { return look_at_port(gateway_port_now(), false).ours(); }

// The words are matched anywhere and in any ASCII case, so "Service NOT LOADED" triggers an
// install.
bool has_install_trigger(std::string_view output) {
    const std::string low = vk::text::to_lower_ascii(output);
    for (const char* w : {"not loaded", "not installed", "gateway install", "missing"})
        if (low.find(w) != std::string::npos) return true;
    return false;
}

// Empty when the command could not be run; otherwise the output paired with whether it succeeded.
std::optional<std::pair<std::string, bool>> run_gateway_cmd(const std::string& action,
                                                            const std::optional<std::string>&) {
    return vostrelk_sdk::gateway::run_subcmd_with_args({"gateway", action});
}

// Success means only that the process was launched. The caller still has to wait for readiness.
vk::status spawn_gateway_fallback(desktop::AppHandle& app) {
    auto r = vk::proc::spawn_detached(vostrelk_sdk::gateway::spawn_command());
    if (!r) {
        commands::emit_i18n_log(app, "cli.gateway_start_failed_direct", json{{"error", r.error()}});
        return vk::fail(r.error());
    }
    commands::emit_i18n_log(app, "cli.gateway_started_bg");
    return {};
}

// The order of the checks matters: a gateway left on an old port is accepted before an unreadable
// configuration is refused, and the port is examined before anything is written or launched. The
// first start command's success flag is not consulted; its output decides about an install, and
// wait_until_ready gives the final verdict.
vk::result<bool> start_gateway(desktop::AppHandle& app, const std::optional<std::string>& bin, bool silent) {
    const Reporter rep{app, silent};
    rep.i18n("cli.gateway_starting");
    const auto configured = config::read_configured_gateway_port();
    // Changed from outside while it runs: the gateway goes on where it listens until restarted.
    if (auto old = gateway_left_on_old_port(configured)) {
        if (configured)
            rep.i18n("cli.gateway_port_changed", json{{"old", *old}, {"port", *configured}});
        else
            rep.i18n("cli.gateway_running_config_unreadable", json{{"old", *old}, {"error", configured.error()}});
        // Starting now would put a second gateway beside the one still running, so the running one
        // counts as the result.
        return true;
    }
    // A missing or damaged configuration is not replaced by one without the user's port.
    if (!configured) {
        rep.i18n("cli.gateway_config_unreadable", json{{"error", configured.error()}});
        return vk::fail("Gateway config unreadable: " + configured.error());
    }
    const std::uint16_t port = *configured;
    if (const auto look = look_at_port(port, false); look.holder) {
        if (look.foreign()) return port_taken(rep, port, *look.holder);
        // A holder that is not foreign is taken to be ours, and the code relies on such a holder
        // having a pid.
        const std::uint32_t pid = *look.holder->pid;
        logger()->info("[cli] gateway 端口 {} 已被进程 {} 占用，跳过启动，直接等待就绪", port, pid);
        rep.i18n("cli.gateway_already_running", json{{"pid", pid}});
        // Holding the port is not yet answering on it, so a gateway found here still has to pass
        // the readiness probes.
        return wait_until_ready(rep);
    }
    // Reached only with a readable configuration and a free port, so a refused start leaves the
    // settings untouched.
    prepare_config();

    auto first = run_gateway_cmd("start", bin);
    if (!first) return vk::fail("Failed to execute vostrelk gateway start");
    rep.output(first->first);
    // For example, "service not loaded" leads to an install and a second start. If either of them
    // fails, the gateway is spawned directly; without a trigger word the flow goes straight to the
    // readiness wait.
    if (has_install_trigger(first->first)) {
        rep.i18n("cli.gateway_service_not_installed");
        auto install = run_gateway_cmd("install", bin);
        if (install) rep.output(install->first);
        bool direct = false;
        if (!install || !install->second) {
            rep.i18n("cli.gateway_service_install_failed");
            direct = true;
        } else {
            auto second = run_gateway_cmd("start", bin);
            if (second) rep.output(second->first);
            if (!second || !second->second) {
                rep.i18n("cli.gateway_service_retry_failed");
                direct = true;
            }
        }
        if (direct) {
            if (auto r = spawn_gateway_fallback(app); !r)
                return vk::fail("Failed to start Gateway directly: " + r.error());
        }
    }
    return wait_until_ready(rep);
}

// Runs the stop command first and then judges by the port. A command that failed while nobody
// holds the port is still a success, reported as "not running"; a command that succeeded is not
// believed until our gateway has left the port.
vk::result<bool> stop_gateway(desktop::AppHandle& app, const std::optional<std::string>& bin) {
    commands::emit_i18n_log(app, "cli.gateway_stopping");
    auto r = run_gateway_cmd("stop", bin);
    if (!r) return vk::fail("Failed to execute gateway stop");
    for (const auto& l : output_lines(r->first)) emit_tool_output(app, l);
    // Where our gateway is, which is not the configured port while it still runs on the one the
    // configuration named before.
    const std::uint16_t port = gateway_port_now();
    // Sends the failure line and builds the matching error, so the front end and the caller get
    // the same text.
    const auto fail = [&](const std::string& text) -> vk::result<bool> {
        commands::emit_i18n_log(app, "cli.gateway_stop_failed", json{{"error", text}});
        return vk::fail("Gateway stop failed: " + text);
    };
    auto look = look_at_port(port, false);
    if (look.foreign()) {
        (void)port_taken(Reporter{app, false}, port, *look.holder);
        // port_taken serves here for its log and front-end line; its error is replaced by one that
        // names the stop.
        return vk::fail("Gateway stop failed: " + port_taken_error(port, look.holder->describe()));
    }
    if (look.ours()) {
        if (!r->second) return fail(std::string(vk::text::trim_unicode(vostrelk_sdk::runner::strip_ansi(r->first))));
        // The tool answered before its gateway let go of the port; only a port our gateway no
        // longer holds is a stop (another program may take it the moment ours is gone).
        const auto deadline = clock::now() + start_timings().stop_confirm;
        while (look.ours() && clock::now() < deadline) {
            std::this_thread::sleep_for(start_timings().stop_poll);
            look = look_at_port(port, false);
        }
        if (look.ours()) {
            logger()->warn("[cli] gateway stop 已返回成功，但端口 {} 仍在监听", port);
            return fail(fmt::format("the gateway still listens on port {} (PID {})", port, *look.holder->pid));
        }
    }
    if (r->second)
        commands::emit_i18n_log(app, "cli.gateway_stopped");
    else
        commands::emit_i18n_log(app, "cli.gateway_not_running");
    return true;
}

vk::result<bool> restart_gateway(desktop::AppHandle& app, const std::optional<std::string>& bin) {
    const auto begin = clock::now();
    commands::emit_i18n_log(app, "cli.gateway_restarting");
    // A gateway that did not stop would only be found again by the start and taken for a restarted
    // one: the restart fails with the stop's cause and nothing is started.
    auto r = stop_gateway(app, bin);
    if (r) {
        // The pause comes only after a confirmed stop. A failed stop skips both the pause and the
        // start, and its error stays in r.
        std::this_thread::sleep_for(start_timings().restart_pause);
        r = start_gateway(app, bin, false);
    } else {
        logger()->warn("[cli] gateway 重启中止，停止失败: {}", r.error());
    }
    // Sent after a failure too, so the time line does not mean that the restart succeeded.
    commands::emit_i18n_log(app, "cli.gateway_restart_time", json{{"secs", since(begin)}});
    return r;
}

}  // namespace commands::cli
