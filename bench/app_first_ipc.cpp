// The application as shipped, reporting the moment the page's first IPC call arrives and
// the moment its first frame with content has been painted.
#include <cstdio>
#include <mutex>

#include "bench_clock.h"
#include "desktop/framework.h"
#include "lib/app_shell.h"
#include "lib/logging.h"

int main(int argc, char** argv) {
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
    hooks.invoke = [inner](desktop::AppHandle& app, vk::ipc::Invoke msg) {
        static std::once_flag once;
        std::call_once(once, [] {
            std::printf("first_ipc %lld\n", static_cast<long long>(bench_now_ns()));
            std::fflush(stdout);
        });
        if (msg.cmd == "bench_first_paint") {
            std::printf("first_paint %lld\n", static_cast<long long>(bench_now_ns()));
            std::fflush(stdout);
            msg.resolve(vk::ipc::ok());
            return;
        }
        inner(app, std::move(msg));
    };
    return desktop::run_framework(std::move(ctx), std::move(hooks), std::vector<std::string>(argv, argv + argc));
}
