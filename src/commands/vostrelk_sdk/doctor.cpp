/*
 * Runs the tool's diagnosis as a child process, in a checking and a repairing form. Each form is a
 * constant record of arguments, time limit and texts, and run_variant does the work for both. It
 * builds the command through the runner, waits for the child, logs the outcome and returns the
 * output. Only a failed start or a timeout is reported as an error.
 */
#include "commands/vostrelk_sdk/doctor.h"

#include "commands/vostrelk_sdk/runner.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands::vostrelk_sdk::doctor {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::vostrelk_sdk::doctor"); }

}  // namespace

const Variant& check_variant() {
    // Built once on first use, so the returned reference stays valid. The limit is written out
    // again in the timeout text, and the two have to be changed together.
    static const Variant v{{"doctor", "--non-interactive"},
                           std::chrono::seconds(30),
                           "[doctor]",
                           "vostrelk doctor",
                           "vostrelk doctor 超时 (30s)，已终止。可能是系统环境诊断命令阻塞。"};
    return v;
}

const Variant& fix_variant() {
    // Has four times the limit of the check, with the same need to keep the limit and its text in
    // step.
    static const Variant v{{"doctor", "--fix", "--non-interactive"},
                           std::chrono::seconds(120),
                           "[doctor] --fix",
                           "vostrelk doctor --fix",
                           "vostrelk doctor --fix 超时 (120s)，已终止。"};
    return v;
}

vk::result<vk::proc::Output> run_non_interactive() { return run_variant(check_variant()); }
vk::result<vk::proc::Output> run_fix_non_interactive() { return run_variant(fix_variant()); }

vk::result<vk::proc::Output> run_variant(const Variant& v) {
    const std::string cmd = runner::format_cmd(runner::kToolName, v.args);
    const auto start = std::chrono::steady_clock::now();
    logger()->info("[doctor] 开始执行: {} (超时={}s)", cmd, v.limit.count());
    auto spec = runner::build_command(runner::kToolName, v.args);
    spec.timeout = v.limit;
    spec.on_spawn = [&](int pid) { logger()->info("{} 子进程已启动, pid={}", v.label, pid); };
    auto r = vk::proc::run(spec);
    if (!r) {
        auto e = runner::spawn_error_text(r.error(), spec.argv[0]);
        logger()->error("[doctor] 启动子进程失败: {}", e);
        return vk::fail("Failed to spawn " + v.words + ": " + e);
    }
    // A timeout arrives as a completed run with this flag set, so it has to be tested before the
    // output is treated as a finished diagnosis. Partial output is dropped here.
    if (r->timed_out) {
        logger()->warn("{} 执行超时 ({}s)，强制终止子进程 pid={}", v.label, v.limit.count(), r->pid);
        return vk::fail(v.timeout_text);
    }
    const std::string out = vk::text::utf8_lossy(r->out);
    const std::string err = vk::text::utf8_lossy(r->err);
    // A child without an exit code is logged as -1. The lengths count the raw bytes, which can
    // differ from the converted text logged below.
    logger()->info("{} 执行完成: exit_code={}, 耗时={}s, stdout_len={}, stderr_len={}", v.label, r->code.value_or(-1),
                   runner::seconds_since(start), r->out.size(), r->err.size());
    if (!vk::text::trim_unicode(out).empty()) logger()->info("{} stdout:\n{}", v.label, runner::display_cut(out));
    if (!vk::text::trim_unicode(err).empty()) logger()->warn("{} stderr:\n{}", v.label, runner::display_cut(err));
    // The log received converted and shortened copies; the caller gets the full raw record, moved
    // to avoid copying its buffers.
    return std::move(*r);
}

}  // namespace commands::vostrelk_sdk::doctor
