// The application as shipped, reporting the moment the page's first IPC call arrives, the
// moment its first frame with content has been painted, the longest main-loop stall, and for
// the reading of where start-up time goes: every application command that arrived before the
// first frame with the time its handler held the main thread ("main <cmd> <at ms> <held us>"),
// and every call the page made before its first frame as the page saw it ("call <cmd> <made ms>
// <answered ms>", page clock).
#include <cstdio>
#include <mutex>

#include "bench_clock.h"
#include "desktop/framework.h"
#include "lib/app_shell.h"
#include "core/logging.h"
#include "main_loop_watch.h"

namespace {
MainLoopWatch g_watch;
std::atomic<bool> g_painted{false};
}  // namespace

int main(int argc, char** argv) {
    const std::int64_t t0 = bench_now_ns();
    g_watch.start();
    vk::log::init({.log_dir = {}, .to_stdout = false});
    auto ctx = vk::run::inner();
    for (auto& w : ctx.windows)
        if (w.label == "main") w.init_scripts.push_back(kFirstPaintScript);
    auto hooks = vk::app::hooks();
    std::string icon = ctx.default_icon_png;
    hooks.setup = [icon](desktop::AppHandle& app, desktop::TrayHost& tray, const std::vector<std::string>& a) {
        return vk::app::setup(app, tray, a, icon);
    };
    auto inner = hooks.invoke;
    hooks.invoke = [inner, t0](desktop::AppHandle& app, vk::ipc::Invoke msg) {
        static std::once_flag once;
        std::call_once(once, [] {
            std::printf("first_ipc %lld\n", static_cast<long long>(bench_now_ns()));
            std::fflush(stdout);
        });
        if (msg.cmd == "bench_first_paint") {
            const std::int64_t at = bench_now_ns();
            std::printf("first_paint %lld\n", static_cast<long long>(at));
            g_watch.first_paint(at);
            g_painted = true;
            if (msg.args.contains("calls") && msg.args["calls"].is_array())
                for (const auto& c : msg.args["calls"])
                    std::printf("call %s %.1f %.1f\n", c.value("cmd", "?").c_str(), c.value("start", -1.0),
                                c.value("end", -1.0));
            std::printf("page_first_paint %.1f\n", msg.args.value("at", -1.0));
            std::printf("first_paint_route %s\n", msg.args.value("route", "?").c_str());
            std::fflush(stdout);
            msg.resolve(vk::ipc::ok());
            return;
        }
        const std::string cmd = msg.cmd;
        const std::int64_t start = bench_now_ns();
        inner(app, std::move(msg));
        if (!g_painted) {
            std::printf("main %s %.1f %lld\n", cmd.c_str(), (start - t0) / 1e6,
                        static_cast<long long>((bench_now_ns() - start) / 1000));
            std::fflush(stdout);
        }
    };
    return desktop::run_framework(std::move(ctx), std::move(hooks), std::vector<std::string>(argv, argv + argc));
}
