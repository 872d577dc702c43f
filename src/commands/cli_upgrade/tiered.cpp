#include "commands/cli_upgrade/tiered.h"

#include <sys/stat.h>

#include <algorithm>

#include "commands/cli/gateway_control.h"
#include "commands/cli_upgrade/manifest.h"
#include "commands/cli_upgrade/snapshot.h"
#include "commands/cli_upgrade/versions.h"
#include "commands/detect/detect.h"
#include "commands/events.h"
#include "commands/install/kept_tree.h"
#include "commands/install/node_install.h"
#include "commands/install/npm.h"
#include "commands/install/tool_check.h"
#include "commands/vostrelk_sdk/discovery.h"
#include "commands/vostrelk_sdk/doctor.h"
#include "core/force_remove.h"
#include "core/logging.h"
#include "core/runtime.h"
#include "core/text.h"
#include "desktop/event_names.h"

namespace commands::cli_upgrade {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::cli_upgrade"); }

bool present(const stdfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::string joined(const std::vector<std::string>& v, const char* sep) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : sep) + s;
    return out;
}

std::string text_of(const std::string& p) { return vk::text::utf8_lossy(p); }

// The old tree back in its place, and the user told whether it came.
void restore_kept(desktop::AppHandle& app, commands::install::KeptTree& kept) {
    if (!kept.held()) return;
    if (auto s = kept.restore(); !s) {
        commands::emit_i18n_log(app, "cli_upgrade.log.restore_failed",
                                json{{"error", s.error()}, {"path", text_of(kept.aside().string())}});
        return;
    }
    commands::emit_i18n_log(app, "cli_upgrade.log.restored");
}

}  // namespace

json UpgradeResult::to_json() const {
    return {{"success", success},
            {"updated_components", updated_components},
            {"error", error ? json(*error) : json(nullptr)}};
}

void record_migration_event(desktop::AppHandle& app, const std::string& outcome, const std::string& detail) {
    logger()->info("[cli-upgrade][CN][migrate] outcome={} detail={}", outcome, detail);
    (void)app.emit(desktop::events::kMigration, {{"outcome", outcome}, {"detail", detail}});
}

void migrate_old_package_layout(desktop::AppHandle& app, const stdfs::path& tools, const std::string& target) {
    const auto t = tools / "vostrelk";
    const auto e = t / "node_modules" / "vostrelk" / "vostrelk.mjs";
    const auto p = t / "package";
    if (!present(p)) {
        record_migration_event(app, "not_needed", "无旧 package/ 布局");
        return;
    }
    commands::emit_i18n_log(app, "cli_upgrade.log.migrate_start");
    record_migration_event(app, "attempt", "检测到旧 package/，开始迁移");
    // The event's detail is what the warning line says after its sign; the page reads the line's
    // detail by its key ("detail_key") in its own language.
    auto skip = [&](const std::string& outcome, commands::texts::Key key, json values = json::object()) {
        const std::string detail = commands::texts::format(key, values);
        values["detail"] = detail;
        values["detail_key"] = key.name();
        commands::emit_i18n_log(app, "cli_upgrade.log.migrate_warning", values);
        record_migration_event(app, outcome, detail);
    };
    if (!present(e))
        return skip("skipped", "cli_upgrade.log.migrate_entry_missing", json{{"path", text_of(e.string())}});
    auto v = detect_standard_layout_vostrelk_version(tools);
    if (!v || *v != target)
        return skip("skipped", "cli_upgrade.log.migrate_version_mismatch",
                    json{{"local", debug_opt(v)}, {"expected", target}});
    commands::emit_i18n_log(app, "cli_upgrade.log.migrate_verified");
    if (!vk::fs::force_remove_dir(p))
        return skip("failed", "cli_upgrade.log.migrate_remove_failed", json{{"path", text_of(p.string())}});
    auto found = commands::vostrelk_sdk::discovery::find_vostrelk_mjs();
    if (found && found->lexically_normal() == e.lexically_normal()) {
        commands::emit_i18n_log(app, "cli_upgrade.log.migrate_done");
        record_migration_event(app, "completed", "旧 package/ 已删除，discovery 命中标准布局");
    } else {
        skip("anomaly", "cli_upgrade.log.migrate_anomaly");
    }
}

void cancel_install_cli_upgrade(desktop::AppHandle& app) {
    INSTALL_CANCELLED.exchange(true);
    commands::emit_i18n_log(app, "cli_upgrade.install_cancelled");
}

void request_upgrade_snapshot_switch() {
    UPGRADE_SWITCH_TO_SNAPSHOT.exchange(true);
    logger()->info("[cli-upgrade] 收到切换 CDN 快照路线的请求，将在 npm 安装取消后生效");
}

UpgradeResult handle_install_cancelled(desktop::AppHandle& app, const std::vector<std::string>& updated) {
    logger()->info("[cli-upgrade] 安装已取消，已更新组件=[{}]", joined(updated, ", "));
    commands::emit_i18n_log(app, "cli_upgrade.cancelled_restoring");
    if (auto s = commands::cli::start_gateway(app, std::nullopt, false); s) {
        logger()->info("[cli-upgrade] 取消后 Gateway 已恢复");
        commands::emit_i18n_log(app, "cli_upgrade.cancelled_restored");
    } else {
        logger()->error("[cli-upgrade] 取消后 Gateway 恢复失败: {}", s.error());
        commands::emit_i18n_log(app, "cli_upgrade.log.gateway_restore_failed", json{{"error", s.error()}});
    }
    return {false, updated, std::string("用户取消了安装")};
}

vk::result<UpgradeResult> install_cli_upgrade_tiered(desktop::AppHandle& app, const UpgradeArgs& a) {
    logger()->info(
        "[cli-upgrade][CN] install_cli_upgrade_tiered 开始: install_dir={}, node_archive={}, target_node_version={}, "
        "registry={}, use_cdn_snapshot={}, snapshot_archive={}",
        a.install_dir, debug_opt(a.node_archive), debug_opt(a.target_node_version), debug_opt(a.registry),
        a.use_cdn_snapshot, debug_opt(a.snapshot_archive));
    auto parsed = parse_manifest(a.manifest_json);
    if (!parsed) {
        logger()->error("[cli-upgrade][CN] manifest 解析失败: {}", parsed.error());
        return vk::fail(manifest_error(parsed.error()));
    }
    const Manifest& m = *parsed;
    const std::string v = offered_version(m.vostrelk_with_deps);
    if (v.empty())
        return vk::fail(std::string("manifest 缺少 vostrelk / vostrelk_with_deps 版本，无法执行标准布局升级"));
    const stdfs::path d = stdfs::path(a.install_dir) / "tools";
    const stdfs::path t = d / "vostrelk";
    const stdfs::path n = t / "node_modules";
    std::vector<std::string> updated;
    auto stop = [&](const std::string& text) -> vk::result<UpgradeResult> {
        logger()->error("[cli-upgrade][CN] {}", text);
        return UpgradeResult{false, updated, text};
    };

    const std::string pin = offered_version(m.node);
    if (pin.empty()) return stop("manifest 缺少 node 组件版本，无法确定 pin 目标");
    // The tool would not run on it: refused here rather than failing later, far from the cause.
    if (auto major = commands::detect::major_version(pin); !major || *major < commands::detect::kMinNodeMajor)
        return stop("manifest 指定的 Node.js " + pin + " 低于本程序要求的最低版本 " +
                    std::to_string(commands::detect::kMinNodeMajor) + "，拒绝安装");
    if (a.node_archive) {
        std::string target = a.target_node_version ? std::string(vk::text::trim_unicode(*a.target_node_version)) : "";
        if (target.empty())
            return vk::fail(
                std::string("缺少 target_node_version 参数（应传 manifest.node.version），拒绝安装未校验版本的 node"));
        if (target != pin)
            return stop("node 目标版本不一致：target_node_version=" + target + " 与 manifest.node.version=" + pin +
                        " 不匹配，拒绝安装（失败即重部署）");
        if (auto av = extract_node_version_from_archive(*a.node_archive); av && *av != pin)
            return stop("node 行包版本不一致：archive=" + *av + " 与 manifest.node.version=" + pin +
                        " 不匹配，拒绝安装（失败即重部署）");
        logger()->info("[cli-upgrade][CN] node 版本校验通过：manifest.node.version={}", pin);
    } else {
        auto local = detect_node_version_from_tools_dir(d);
        if (local && !is_remote_newer(local, pin)) {
            logger()->info(
                "[cli-upgrade][CN] 本地 node 已满足 manifest 版本（local={} >= manifest={}），跳过 node 升级", *local,
                pin);
        } else {
            return stop("manifest 要求 node=" + pin + " 但未提供 node 行包（本地 node=" + debug_opt(local) +
                        " 不满足），拒绝跳过 node 升级（失败即重部署）");
        }
    }

    INSTALL_CANCELLED.exchange(false);
    UPGRADE_SWITCH_TO_SNAPSHOT.exchange(false);

    commands::emit_i18n_log(app, "cli_upgrade.tiered_start");
    commands::emit_i18n_log(app, "cli_upgrade.stopping_gateway");
    if (auto s = commands::cli::stop_gateway(app, std::nullopt); s) {
        commands::emit_i18n_log(app, "cli_upgrade.gateway_stopped");
    } else {
        logger()->warn("[cli-upgrade][CN] 停止 Gateway 失败（可能未在运行）: {}", s.error());
        commands::emit_i18n_log(app, "cli_upgrade.log.gateway_stop_failed", json{{"error", s.error()}});
        // Nothing has been touched yet: a gateway still running keeps the tool it runs.
        if (commands::cli::our_gateway_holds_port()) return stop("Gateway 仍在运行，未替换任何组件: " + s.error());
    }

    std::optional<std::string> node_path;
    if (a.node_archive) {
        commands::emit_i18n_log(app, "cli_upgrade.extracting_node");
        auto r = commands::install::silent_install_node(app, *a.node_archive, text_of(d.string()));
        if (!r) return stop("Node.js 安装异常: " + r.error());
        if (!r->success) return stop("Node.js 安装失败: " + r->error.value_or(""));
        node_path = r->path;
        updated.push_back("node");
        commands::emit_i18n_log(app, "cli_upgrade.node_done");
    }
    if (!node_path) node_path = find_existing_node(d);
    if (!node_path) return vk::fail(std::string("找不到 Node.js 可执行文件，无法执行 CN 标准布局升级"));
    logger()->info("[cli-upgrade][CN] 使用 Node.js: {}", *node_path);

    commands::install::KeptTree kept(n);
    (void)commands::install::KeptTree::recover(n);
    auto current = detect_standard_layout_vostrelk_version(d);
    bool jump = is_big_version_jump(current, v);
    logger()->info("[cli-upgrade][CN] vostrelk 版本: local={} → target={}, big_jump={}", debug_opt(current), v, jump);
    if (jump && present(n)) commands::emit_i18n_log(app, "cli_upgrade.big_jump_clean");
    // Every tier builds a whole new tree, so the old one is kept aside for the whole run
    // (not only on a big jump): whatever fails, the tool the user had comes back.
    if (auto s = kept.put_aside(); !s) {
        logger()->warn("[cli-upgrade][CN] 保留旧 node_modules 失败（继续）: {}", s.error());
        commands::emit_i18n_log(app, "cli_upgrade.log.keep_tree_failed", json{{"error", s.error()}});
    }
    // Every tier failed: the old version comes back and runs again, the failure is reported.
    auto give_up = [&](const std::string& text) {
        restore_kept(app, kept);
        if (auto s = commands::cli::start_gateway(app, std::nullopt, false); !s) {
            logger()->error("[cli-upgrade][CN] 恢复后 Gateway 启动失败: {}", s.error());
            commands::emit_i18n_log(app, "cli_upgrade.log.gateway_restore_failed", json{{"error", s.error()}});
        }
        return stop(text);
    };

    const std::optional<stdfs::path> local_snapshot =
        a.snapshot_archive ? std::optional<stdfs::path>(*a.snapshot_archive) : std::nullopt;
    std::string snapshot_why;
    auto snapshot = [&] {
        return try_member_cdn_snapshot(app, t, m.cdn_base_url, v, m.vostrelk_with_deps, local_snapshot, &snapshot_why);
    };
    // Both routes were tried: the answer names them in the order they ran, each with its cause.
    auto both_failed = [&](bool snapshot_first, const std::string& npm_why) {
        const std::string s = "CDN 快照（" + snapshot_why + "）", n = "npm（" + npm_why + "）";
        return "Vostrelk 升级失败：先尝试 " + (snapshot_first ? s : n) + "，再尝试 " + (snapshot_first ? n : s) +
               "，均未成功";
    };
    bool installed = false;
    // A tier's end is told as the upgrade done only once the new tree has answered below.
    std::optional<std::string> done_line;
    if (a.use_cdn_snapshot) {
        if (snapshot()) {
            updated.push_back("vostrelk");
            installed = true;
        } else {
            commands::emit_i18n_log(app, "cli_upgrade.log.snapshot_first_failed");
        }
    }
    if (!installed) {
        commands::emit_i18n_log(app, "cli_upgrade.npm_upgrade_vostrelk", json{{"version", v}});
        std::string npm_why;
        auto r = commands::install::install_vostrelk_via_npm_progress(app, text_of(t.string()), *node_path, v,
                                                                      a.registry, &npm_why);
        if (r && r->success) {
            updated.push_back("vostrelk");
            done_line = commands::texts::format("cli_upgrade.vostrelk_done");
        } else if (!r && r.error() == "cancelled") {
            if (UPGRADE_SWITCH_TO_SNAPSHOT.exchange(false)) {
                commands::emit_i18n_log(app, "cli_upgrade.switch_to_snapshot");
                if (!snapshot())
                    return give_up("已切换到 CDN 快照路线，但快照升级失败（" + snapshot_why + "），请重试");
                updated.push_back("vostrelk");
                done_line = commands::texts::format("cli_upgrade.vostrelk_done") + "（CDN 快照路线）";
            } else {
                logger()->info("[cli-upgrade][CN] vostrelk npm 升级被用户取消");
                restore_kept(app, kept);
                return handle_install_cancelled(app, updated);
            }
        } else {
            // The install's own wording says it never falls back; this upgrade does, so only the cause is kept.
            const std::string e = !npm_why.empty() ? npm_why : r ? r->error.value_or("") : r.error();
            if (a.use_cdn_snapshot) return give_up(both_failed(true, e));
            commands::emit_i18n_log(app, "cli_upgrade.log.npm_failed_to_snapshot", json{{"error", e}});
            if (!snapshot()) return give_up(both_failed(false, e));
            updated.push_back("vostrelk");
            done_line = commands::texts::format("cli_upgrade.vostrelk_done");
        }
    }

    // The old tree goes only once the new one has shown that it runs: it answers its version
    // with the one installed, and its gateway starts and answers. Until then every failure puts
    // the old tree back, starts it, and is the answer.
    auto not_running = [&](const std::string& cause) {
        logger()->error("[cli-upgrade][CN] 新版本未通过运行检查: {}", cause);
        commands::emit_i18n_log(app, "cli_upgrade.log.new_tree_not_running", json{{"cause", cause}});
        bool still_running = false;
        if (auto s = commands::cli::stop_gateway(app, std::nullopt); !s) {
            logger()->warn("[cli-upgrade][CN] 停止新版本 Gateway: {}", s.error());
            still_running = commands::cli::our_gateway_holds_port();
        }
        updated.erase(std::remove(updated.begin(), updated.end(), std::string("vostrelk")), updated.end());
        const std::string text = "Vostrelk " + v + " 安装后无法运行（" + cause + "），已恢复升级前的版本";
        if (!still_running) return give_up(text);
        // A start now would only find the new version's gateway on the port and wait on it as if
        // it were the old one back: the old tree is put back for the next start, and that the new
        // gateway still runs is the answer.
        restore_kept(app, kept);
        return stop(text + "，但新版本的 Gateway 未能停止，仍在运行");
    };
    commands::emit_i18n_log(app, "cli_upgrade.verifying_new_tree");
    // The new tree's first proof that it runs at all: a tree npm called done that holds only an
    // entry script, or a release that cannot start, fails here before the old tree is given up.
    if (auto s = commands::install::tool_answers(*node_path, n / "vostrelk" / "vostrelk.mjs", v); !s)
        return not_running(s.error());
    if (done_line) commands::emit_i18n_log_with_line(app, *done_line, "cli_upgrade.vostrelk_done");
    // The old layout would be found before the new tree; it goes once the new tree has answered.
    migrate_old_package_layout(app, d, v);

    commands::emit_i18n_log(app, "cli_upgrade.doctor_fix");
    auto fut = vk::Runtime::instance().spawn_blocking(
        [] { return commands::vostrelk_sdk::doctor::run_fix_non_interactive(); });
    try {
        auto doc = fut.get();
        if (!doc) {
            logger()->warn("[cli-upgrade][CN] doctor --fix 执行失败: {}", doc.error());
            commands::emit_i18n_log(app, "cli_upgrade.log.doctor_fix_failed", json{{"error", doc.error()}});
        } else if (!doc->success()) {
            std::string s(vk::text::trim(vk::text::utf8_lossy(doc->err)));
            logger()->warn("[cli-upgrade][CN] doctor --fix 退出码非零: {}", s);
            commands::emit_i18n_log(app, "cli_upgrade.log.doctor_fix_partial", json{{"error", s}});
        } else {
            commands::emit_i18n_log(app, "cli_upgrade.doctor_fix_done");
        }
    } catch (const std::exception& ex) {
        logger()->warn("[cli-upgrade][CN] doctor --fix task panicked: {}", ex.what());
        commands::emit_i18n_log(app, "cli_upgrade.log.doctor_fix_threw",
                                json{{"error", vk::text::utf8_lossy(ex.what())}});
    }

    commands::emit_i18n_log(app, "cli_upgrade.starting_gateway");
    if (auto s = commands::cli::start_gateway(app, std::nullopt, false); s) {
        commands::emit_i18n_log(app, "cli_upgrade.gateway_started");
    } else {
        logger()->error("[cli-upgrade][CN] Gateway 启动失败: {}", s.error());
        commands::emit_i18n_log(app, "cli_upgrade.log.gateway_start_failed", json{{"error", s.error()}});
        return not_running("Gateway 无法启动：" + s.error());
    }
    kept.drop();
    logger()->info("[cli-upgrade][CN] install_cli_upgrade_tiered 完成: updated=[{}]", joined(updated, ", "));
    commands::emit_i18n_log(app, "cli_upgrade.done", json{{"count", updated.size()}});
    return UpgradeResult{true, updated, std::nullopt};
}

}  // namespace commands::cli_upgrade
