/*
 * Runs the command line tool for onboarding and for its version, and can write a provider into the
 * configuration without it. run_onboard tidies the configuration, runs the tool, reports its
 * output and then completes the gateway keys even after a failure. write_provider_config_direct
 * stops if the provider cannot be written, but only warns about the keys that follow. Because the
 * API key is on the onboarding command line, the command, output and errors pass through masking
 * before they are logged or shown.
 */
#include "commands/cli/tool_commands.h"

#include <fmt/format.h>

#include "commands/cli/tool_output.h"
#include "commands/events.h"
#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/json_path.h"
#include "commands/vostrelk_sdk/provider.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "core/text.h"

namespace commands::cli {

namespace {

namespace config = vostrelk_sdk::config;
namespace runner = vostrelk_sdk::runner;
using clock = std::chrono::steady_clock;

auto logger() { return vk::log::get("vostrelk_app_lib::commands::cli"); }

// Clears the allow-list and a null default model, which make the tool's set-up refuse to run.
void tidy_before_onboard() {
    (void)config::update_vostrelk_json(
        [](sorted_json& doc) -> vk::result<bool> {
            // Becomes true only when a key was really removed; a configuration with neither
            // problem is reported as unchanged.
            bool changed = false;
            if (sorted_json* plugins = vostrelk_sdk::json_path::find_mut(doc, {"plugins"});
                plugins && plugins->is_object() && plugins->contains("allow")) {
                plugins->erase("allow");
                logger()->info("[cli] run_onboard: 已清除 plugins.allow 白名单");
                changed = true;
            }
            // Only an explicit null is removed: {"primary": null, "x": 1} becomes {"x": 1}, and a
            // model that is set stays. contains is asked first because [] on a missing key would
            // insert it as null.
            if (sorted_json* model = vostrelk_sdk::json_path::find_mut(doc, {"agents", "defaults", "model"});
                model && model->is_object() && model->contains("primary") && (*model)["primary"].is_null()) {
                model->erase("primary");
                logger()->info("[cli] run_onboard: 已清理无效的 agents.defaults.model.primary (null)");
                changed = true;
            }
            return changed;
        },
        config::Missing::fail);
}

void emit_lines(desktop::AppHandle& app, const std::string& text, const std::string& secret) {
    for (const auto& line : vk::text::split_lines(text)) {
        std::string_view l = line;
        // A lone carriage return at the very end is dropped too, as on every other line.
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (!vk::text::blank(l)) emit_tool_output(app, vk::secrets::mask_value(std::string(l), secret));
    }
}

// Prepares a whole stream as one log entry, shortened by display_cut; emit_lines does not shorten
// what the front end gets.
std::string logged_output(const std::string& text, const std::string& secret) {
    return vk::secrets::mask_value(runner::strip_ansi(vk::text::trim_unicode(runner::display_cut(text))), secret);
}

// Each key is written on its own: a failure becomes a warning for the front end and the next key
// is still tried.
void complete_gateway_keys(desktop::AppHandle& app, std::uint16_t port) {
    if (auto r = config::write_gateway_port(port); !r)
        commands::emit_plain_log(app, "Warning: failed to save gateway port to config: " + r.error());
    if (auto r = config::ensure_gateway_mode("local"); !r)
        commands::emit_plain_log(app, "Warning: failed to ensure gateway.mode in config: " + r.error());
    if (auto r = config::ensure_local_device_auto_approve(); !r)
        commands::emit_plain_log(app, "Warning: failed to ensure device auto-approve config: " + r.error());
    if (auto r = config::ensure_gateway_token(); !r)
        commands::emit_plain_log(app, "Warning: failed to ensure gateway token: " + r.error());
}

}  // namespace

vk::status run_onboard(desktop::AppHandle& app, const vostrelk_sdk::onboard::OnboardArgs& a,
                       const std::optional<std::string>& program) {
    namespace ob = vostrelk_sdk::onboard;
    // Has to precede the run, since these settings would stop the tool. Its own failure is
    // ignored, so a configuration that does not exist yet does not prevent onboarding.
    tidy_before_onboard();
    emit_i18n_log(app, "cli.onboard_running");
    const auto args = ob::build_onboard_args(a);
    // The key travels on the tool's command line only; every text shown or logged carries "***".
    const std::string secret = a.api_key.value_or("");
    const std::string masked = vk::secrets::shown_command(args, a.api_key);
    emit_i18n_log(app, "cli.onboard_command", json{{"command", masked}});
    const std::string bin = program.value_or(runner::kToolName);
    logger()->info("[cli] run_onboard: {}",
                   vk::secrets::mask_value(runner::format_cmd(bin, vk::secrets::shown_args(args, {secret})),
                                           secret.empty() ? "__none__" : secret));

    const auto start = clock::now();
    // An error means the run gave no result to judge. A tool that ran and failed comes back as a
    // value with success false, so the two cases are handled apart below.
    auto r = runner::run_cmd_raw(bin, args, {.timeout = kOnboardTimeout, .secret = secret});
    const std::string secs = runner::seconds_since(start);
    commands::emit_i18n_log(app, "cli.onboard_time", json{{"secs", secs}});

    // Starts as success. Failures are stored here rather than returned, so that control still
    // reaches complete_gateway_keys.
    vk::status outcome;
    if (!r) {
        std::string e = vk::secrets::mask_value(r.error(), secret);
        emit_error(app, {4, e});
        outcome = vk::fail(e);
    } else {
        // -1 is logged when the process left no exit code.
        logger()->info("[cli] onboard 完成: exit_code={}, 耗时={}s, stdout_len={}, stderr_len={}", r->code.value_or(-1),
                       secs, r->stdout_text.size(), r->stderr_text.size());
        if (!vk::text::blank(r->stdout_text))
            logger()->info("[cli] onboard stdout:\n{}", logged_output(r->stdout_text, secret));
        if (!vk::text::blank(r->stderr_text))
            logger()->warn("[cli] onboard stderr:\n{}", logged_output(r->stderr_text, secret));
        emit_lines(app, r->stdout_text, secret);
        emit_lines(app, r->stderr_text, secret);
        // A failed exit whose output matches a gateway timing error still counts as success:
        // outcome is left untouched and the front end hears that the configuration was saved. The
        // streams are joined with a newline so that the end of one and the start of the other do
        // not form one line.
        if (r->success) {
            emit_i18n_log(app, "cli.onboard_success");
        } else if (ob::is_gateway_timing_error(r->stdout_text + "\n" + r->stderr_text)) {
            emit_i18n_log(app, "cli.onboard_config_saved");
        } else {
            std::string e = "onboard failed: " +
                            vk::secrets::mask_value(runner::strip_ansi(vk::text::trim_unicode(r->stderr_text)), secret);
            emit_error(app, {4, e});
            outcome = vk::fail(e);
        }
    }
    // Comes last so that these keys are laid over whatever the tool left in the configuration. Its
    // failures are shown as warnings and do not change outcome.
    complete_gateway_keys(app, a.gateway_port);
    return outcome;
}

vk::status write_provider_config_direct(desktop::AppHandle& app, const std::string& provider_key,
                                        const std::string& api_key, const std::string& endpoint,
                                        const std::string& model_id, std::uint16_t port) {
    const json params{{"provider", provider_key}};
    emit_i18n_log(app, "cli.direct_config_writing", params);
    // The only step that can fail the call. It returns before the port, approval and token are
    // touched and before the success event is sent.
    if (auto r = config::write_provider_config_direct(provider_key, api_key, endpoint, model_id, true); !r) return r;
    // From here on failures go to the application log only, unlike in complete_gateway_keys, and
    // the success event still follows. gateway.mode is not set on this road.
    if (auto r = config::write_gateway_port(port); !r)
        logger()->warn("[cli] write_provider_config_direct: 端口写入失败: {}", r.error());
    if (auto r = config::ensure_local_device_auto_approve(); !r)
        logger()->warn("[cli] write_provider_config_direct: 设备自动批准配置失败: {}", r.error());
    if (auto r = config::ensure_gateway_token(); !r)
        logger()->warn("[cli] write_provider_config_direct: gateway token 生成失败: {}", r.error());
    emit_i18n_log(app, "cli.direct_config_success", params);
    return {};
}

vk::result<std::string> get_vostrelk_version() {
    const std::vector<std::string> args = {"--version"};
    logger()->info("[cli] get_vostrelk_version: {}", runner::format_cmd(runner::kToolName, args));
    const auto start = clock::now();
    auto spec = runner::build_command(runner::kToolName, args);
    spec.timeout = kVersionTimeout;
    auto r = vk::proc::run(spec);
    std::string error;
    // Failing to start and running out of time are folded into one text. The return below must
    // stay ahead of the reads of r->out, because r may hold no output until then.
    if (!r)
        error = runner::spawn_error_text(r.error(), spec.argv[0]);
    else if (r->timed_out)
        error = fmt::format("timed out after {}s", kVersionTimeout.count());
    if (!error.empty()) {
        logger()->error("[cli] get_vostrelk_version 失败: 耗时={}s, err={}", runner::seconds_since(start), error);
        return vk::fail("Failed to execute vostrelk --version: " + error);
    }
    std::string out = runner::strip_ansi(vk::text::trim_unicode(vk::text::utf8_lossy(r->out)));
    std::string err = runner::strip_ansi(vk::text::trim_unicode(vk::text::utf8_lossy(r->err)));
    logger()->info("[cli] get_vostrelk_version: exit_code={}, 耗时={}s, stdout={}, stderr={}", r->code.value_or(-1),
                   runner::seconds_since(start), out.empty() ? "<empty>" : runner::display_cut(out),
                   err.empty() ? "<empty>" : runner::display_cut(err));
    if (out.empty()) return vk::fail("Not installed or version check failed");
    // The exit code alone does not decide: "1.2.3" with exit 1 is still returned as the version.
    // Output is refused only when it holds an error marker and the exit failed too; stderr is
    // logged but not searched.
    const bool marker = out.find("Error:") != std::string::npos || out.find("throw err") != std::string::npos;
    if (marker && !r->success()) return vk::fail("Not installed or version check failed");
    return out;
}

}  // namespace commands::cli
