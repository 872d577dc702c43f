// The cancellable npm install: npm runs on the blocking pool while this task polls every
// 400 ms, turns the tarballs that have arrived into stages and ends a run gone silent.
#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>

#include "commands/events.h"
#include "commands/install/kept_tree.h"
#include "commands/install/layout.h"
#include "commands/install/npm.h"
#include "commands/install/npm_watch.h"
#include "commands/install/tool_check.h"
#include "core/address_mask.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/text.h"
#include "desktop/event_names.h"

namespace commands::install {

std::atomic<bool> NPM_INSTALL_CANCELLED{false};

namespace {

using clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(400);
constexpr auto kQuietPeriod = std::chrono::milliseconds(2000);
// How soon a cancel is seen while the loop waits on npm.
constexpr auto kCancelCheck = std::chrono::milliseconds(20);
constexpr std::size_t kKeptLines = 40;

double since(clock::time_point t) { return std::chrono::duration<double>(clock::now() - t).count(); }

struct Newest {
    std::optional<stdfs::file_time_type> time;
    std::optional<std::string> name;
};

void update_newest(Newest& slot, const stdfs::path& p, const std::string& name) {
    std::error_code ec;
    auto t = stdfs::last_write_time(p, ec);
    if (ec) return;
    if (!slot.time || t > *slot.time) {
        slot.time = t;
        slot.name = name;
    }
}

// npm's last error lines, shared by the run and the child's reader.
struct KeptLines {
    std::mutex mu;
    std::deque<std::string> lines;
    void push(std::string l) {
        std::lock_guard lk(mu);
        if (lines.size() == kKeptLines) lines.pop_front();
        lines.push_back(std::move(l));
    }
    std::vector<std::string> copy() {
        std::lock_guard lk(mu);
        return {lines.begin(), lines.end()};
    }
};

}  // namespace

void emit_npm_progress(desktop::AppHandle& app, const std::string& stage, std::uint32_t installed_count,
                       const std::optional<std::string>& current_package, const std::string& message) {
    json p;
    p["stage"] = stage;
    p["installedCount"] = installed_count;
    p["currentPackage"] = current_package ? json(*current_package) : json(nullptr);
    p["message"] = message;
    (void)app.emit(desktop::events::kNpmProgress, p);
}

std::pair<std::uint32_t, std::optional<std::string>> count_installed_packages(const stdfs::path& node_modules) {
    std::uint32_t count = 0;
    Newest newest;
    std::error_code ec;
    for (stdfs::directory_iterator it(node_modules, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = vk::text::utf8_lossy(it->path().filename().string());
        if (vk::text::starts_with(name, ".") || !vk::is_dir(it->path())) continue;
        if (vk::text::starts_with(name, "@")) {
            std::error_code e2;
            for (stdfs::directory_iterator s(it->path(), e2), send; !e2 && s != send; s.increment(e2)) {
                const std::string inner = vk::text::utf8_lossy(s->path().filename().string());
                if (vk::text::starts_with(inner, ".") || !vk::is_dir(s->path())) continue;
                update_newest(newest, s->path(), name + "/" + inner);
                ++count;
            }
            continue;
        }
        update_newest(newest, it->path(), name);
        ++count;
    }
    return {count, newest.name};
}

vk::result<InstallResult> install_vostrelk_via_npm_progress(desktop::AppHandle& app, const std::string& install_dir,
                                                            const std::string& node_path, const std::string& version,
                                                            const std::optional<std::string>& registry,
                                                            std::string* cause) {
    const auto started = clock::now();
    NPM_INSTALL_CANCELLED.store(false);
    auto prep = build_free_npm_install(app, install_dir, node_path, version, registry);
    if (!prep) return vk::fail(prep.error());
    const std::string shown_registry = vk::mask_addresses(prep->registry);
    emit_i18n_log(app, "install.npm_install_vostrelk", json{{"spec", prep->spec}, {"registry", shown_registry}});
    emit_npm_progress(app, "resolving", 0, std::nullopt, "正在解析依赖…");

    const auto node_modules = layout::node_modules_dir(prep->install_dir);
    std::error_code ec;
    // npm builds into an empty place while the earlier tree waits beside it: a cancel or a
    // failure puts that tree back whole instead of leaving it mixed with npm's half-work.
    KeptTree earlier(node_modules);
    if (auto s = earlier.put_aside(); !s) {
        emit_npm_progress(app, "failed", 0, std::nullopt, "npm 安装失败");
        return vk::fail("无法保留现有依赖（" + s.error() + "），未开始 npm 安装");
    }
    // False when the earlier tree could not be put back; the line says where it waits.
    auto give_back = [&]() -> bool {
        if (auto s = earlier.restore(); !s) {
            emit_i18n_log(app, "install.npm_restore_failed",
                          json{{"error", s.error()}, {"path", vk::text::utf8_lossy(earlier.aside().string())}});
            return false;
        }
        return true;
    };
    auto failed = [&](const std::string& text, const std::string& why) -> vk::result<InstallResult> {
        if (cause) *cause = why;
        if (earlier.held() && give_back()) emit_i18n_log(app, "install.npm_install_failed_restored");
        return vk::fail(text);
    };

    auto kept = std::make_shared<KeptLines>();
    auto activity = std::make_shared<NpmActivity>(node_modules, NpmLimits::current().idle);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    vk::proc::Spec spec = prep->command;
    spec.capture = false;  // standard output is drained and dropped; standard error goes line by line
    spec.on_line = [kept, activity](const std::string& line, bool is_err) {
        if (!is_err) return;
        std::string l = vk::text::utf8_lossy(line);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        // npm's request lines feed the progress; only the rest can explain a failure.
        if (activity->on_line(l)) kept->push(std::move(l));
    };
    spec.cancel = [stop] { return stop->load(); };
    auto run = vk::Runtime::instance().spawn_blocking([spec] { return vk::proc::run(spec); });

    const auto spawn_time = clock::now();
    bool stalled = false;

    // One poll interval spent waiting on npm itself, so that its end (or a cancel) is seen
    // at once rather than after a whole sleep.
    auto wait_one_poll = [&] {
        const auto until = clock::now() + kPollInterval;
        for (auto now = clock::now(); now < until && !NPM_INSTALL_CANCELLED.load(); now = clock::now()) {
            if (run.wait_for(std::min<clock::duration>(kCancelCheck, until - now)) == std::future_status::ready) return;
        }
    };
    auto finish_run = [&] {
        stop->store(true);
        run.wait();
    };

    // How the run ended, once it has.
    std::optional<vk::result<vk::proc::Output>> result;
    // The count shown never falls back during a run: a tree that settled and then moved again
    // (npm waiting out a retry, say) shows what it had reached, not one short of it.
    std::uint32_t shown = 0;
    auto installing = [&](std::uint32_t n) {
        shown = std::max(shown, n);
        emit_npm_progress(app, "installing", shown, activity->last_package(), "正在安装依赖…");
    };
    while (!result) {
        if (run.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            result = run.get();
            break;
        }
        if (NPM_INSTALL_CANCELLED.load()) {
            finish_run();
            auto out = run.get();
            // npm had already ended by itself when the cancel came (it was only being
            // waited for): a run that ended is judged by how it ended, so a cancel as npm
            // finishes does not throw away a complete install.
            if (out && !out->cancelled) {
                result = std::move(out);
                break;
            }
            const bool had_earlier = earlier.held();
            if (!had_earlier && stdfs::exists(node_modules, ec)) {
                std::error_code rm;
                stdfs::remove_all(node_modules, rm);
                if (rm) emit_i18n_log(app, "install.npm_cancel_cleanup_failed", json{{"error", rm.message()}});
            }
            const bool restored = had_earlier && give_back();
            // Nothing of this run is left on disk, so it counts nothing.
            emit_npm_progress(app, "cancelled", 0, std::nullopt, "已取消 npm 依赖安装");
            if (!had_earlier)
                emit_i18n_log(app, "install.npm_install_cancelled");
            else if (restored)
                emit_i18n_log(app, "install.npm_install_cancelled_restored");
            else
                emit_i18n_log(app, "install.npm_install_cancelled_kept_aside");
            return vk::fail("cancelled");
        }
        if (activity->stalled()) {
            finish_run();
            result = run.get();
            // Ended by our hand, not by an end of npm's own that came just then.
            stalled = *result && (*result)->cancelled;
            break;
        }
        // The count is of tarballs npm has fetched, not of folders: npm makes every folder
        // near the start. npm names a tarball as its answer begins, so the last one named may
        // still be arriving: every package looked up is counted installed only once the tree
        // has stopped growing, and what is left then is linking and scripts.
        const std::uint32_t count = activity->tarballs();
        const std::uint32_t wanted = activity->packuments();
        if (count == 0)
            emit_npm_progress(app, "resolving", 0, std::nullopt, "正在解析依赖…");
        else if (count < wanted)
            installing(count);
        else if (activity->tree_settled(kQuietPeriod)) {
            shown = std::max(shown, count);
            emit_npm_progress(app, "finalizing", shown, std::nullopt, "正在收尾…");
        } else
            installing(count - 1);
        wait_one_poll();
    }

    {
        auto& out = *result;
        if (!out) return failed("执行 npm install 失败: " + out.error(), out.error());
        auto lines = kept->copy();
        if (stalled) {
            const auto idle = npm_idle_cause(activity->idle_limit());
            const std::string& why = idle.text;
            emit_i18n_log(app, "install.npm_stopped", idle.line);
            emit_npm_progress(app, "failed", 0, std::nullopt, "npm 安装失败");
            return failed("Vostrelk npm 安装失败（registry=" + shown_registry + "）: " + why, why);
        }
        if (!out->success()) {
            std::string last;
            emit_plain_log(app, vk::mask_addresses(npm_failure_log(lines, out->code, last)));
            emit_npm_progress(app, "failed", 0, std::nullopt, "npm 安装失败");
            const std::string why = vk::mask_addresses(last);
            return failed("Vostrelk npm 安装失败（registry=" + shown_registry + "）: " + why, why);
        }
        emit_i18n_log(app, "install.npm_install_time_cancellable",
                      json{{"secs", layout::seconds_text(since(spawn_time))}});
        const auto entry = layout::entry_script(prep->install_dir);
        const std::string entry_text = vk::text::utf8_lossy(entry.string());
        if (!stdfs::exists(entry, ec)) {
            emit_npm_progress(app, "failed", 0, std::nullopt, "未找到 Vostrelk 入口");
            return failed("npm 安装完成但未找到 Vostrelk 入口: " + entry_text +
                              "（标准布局应为 node_modules/vostrelk/vostrelk.mjs）",
                          "未找到 Vostrelk 入口");
        }
        // npm's exit and an entry file prove nothing yet: the tree counts as installed once the
        // tool in it runs and answers the version asked for; until then the earlier tree comes back.
        const std::string want(vk::text::trim(version));
        if (auto runs = tool_answers(prep->command.argv.front(), entry, want); !runs) {
            // npm itself did not fail: the stage names what did.
            const std::string text = "Vostrelk " + want + " 安装后无法运行（" + runs.error() + "）";
            emit_npm_progress(app, "failed", 0, std::nullopt, text);
            return failed(text, runs.error());
        }
        earlier.drop();
        emit_npm_progress(app, "done", count_installed_packages(node_modules).first, std::nullopt,
                          "Vostrelk 依赖安装完成");
        emit_i18n_log(app, "install.npm_install_vostrelk_done");
        emit_deps_diagnostic(app, prep->install_dir, "install.diag_after_npm_cancellable");
        emit_i18n_log(app, "install.vostrelk_install_done", json{{"path", entry_text}});
        emit_i18n_log(app, "install.npm_total_time_cancellable", json{{"secs", layout::seconds_text(since(started))}});
        return InstallResult{true, entry_text, std::nullopt};
    }
}

}  // namespace commands::install
