// The application as shipped, reporting the moment the page's first IPC call arrives, the
// moment its first frame with content has been painted, the longest main-loop stall, the moment
// its home page takes a click ("usable"), and for the reading of where start-up time goes: every
// application command that arrived before the first frame with the time its handler held the main
// thread ("main <cmd> <at ms> <held us>"), and every command until 1.5 s after the usable frame with
// when it arrived and when it was answered ("cmd <cmd> <arrived ns> <answered ns>", monotonic clock).
//   bench-app-first-ipc [--app-log] [--page-script FILE] [application arguments]
// --app-log keeps the application's log file as the shipped application does (the bench's
// reports go to standard output either way); --page-script adds the script in FILE to the main
// page, for a bench that takes the window to a page no link leads to without a driver (a driven
// window reports every console message and page change to its session, which a user's never
// does). A page script says where it got to with the call "bench_mark" {text}: "mark <text>".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "bench_clock.h"
#include "core/logging.h"
#include "desktop/framework.h"
#include "lib/app_shell.h"
#include "main_loop_watch.h"
#include "platform/system.h"

namespace {
MainLoopWatch g_watch;
std::atomic<bool> g_painted{false};
std::atomic<bool> g_calls_ended{false};
}  // namespace

int main(int argc, char** argv) {
    const std::int64_t t0 = bench_now_ns();
    desktop::prepare_environment();
    g_watch.start();
    std::vector<std::string> args{argv[0]};
    bool app_log = false;
    std::string page_script;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--app-log") == 0) {
            app_log = true;
        } else if (std::strcmp(argv[i], "--page-script") == 0 && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            std::ostringstream text;
            text << in.rdbuf();
            page_script = text.str();
        } else {
            args.push_back(argv[i]);
        }
    }
    vk::log::init({.log_dir = app_log ? platform::app_log_dir() : std::filesystem::path{}, .to_stdout = false});
    auto ctx = vk::run::inner();
    for (auto& w : ctx.windows) {
        if (w.label != "main") continue;
        w.init_scripts.push_back(kFirstPaintScript);
        if (!page_script.empty()) w.init_scripts.push_back(page_script);
    }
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
        if (msg.cmd.rfind("bench_", 0) == 0) {
            const std::int64_t at = bench_now_ns();
            if (msg.cmd == "bench_first_paint") {
                std::printf("first_paint %lld\n", static_cast<long long>(at));
                g_watch.first_paint(at);
                g_painted = true;
                std::printf("first_paint_route %s\n", msg.args.value("route", "?").c_str());
            } else if (msg.cmd == "bench_usable") {
                std::printf("usable %lld\nusable_route %s\n", static_cast<long long>(at),
                            msg.args.value("route", "?").c_str());
            } else if (msg.cmd == "bench_calls_end") {
                g_calls_ended = true;
                std::printf("calls_end %lld\n", static_cast<long long>(at));
            } else if (msg.cmd == "bench_mark") {
                std::printf("mark %s\n", msg.args.value("text", "?").c_str());
            }
            std::fflush(stdout);
            msg.resolve(vk::ipc::ok());
            return;
        }
        if (!g_calls_ended) {
            // Answered from any thread; one line each, when the answer is given.
            msg.resolve = [inner_resolve = std::move(msg.resolve), cmd = msg.cmd,
                           arrived = bench_now_ns()](vk::ipc::Answer a) {
                {
                    static std::mutex out;
                    std::lock_guard lock(out);
                    std::printf("cmd %s %lld %lld\n", cmd.c_str(), static_cast<long long>(arrived),
                                static_cast<long long>(bench_now_ns()));
                    std::fflush(stdout);
                }
                inner_resolve(std::move(a));
            };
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
    return desktop::run_framework(std::move(ctx), std::move(hooks), std::move(args));
}
