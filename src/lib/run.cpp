// The executable's start-up: logging, the context on its own deep-stack thread,
// then the framework's loop. Only the application links this file.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "core/logging.h"
#include "desktop/framework.h"
#include "lib/app_shell.h"
#include "platform/system.h"

namespace desktop {
// Generated with the asset table.
const std::string& default_icon_png();
}  // namespace desktop

namespace vk::run {

// The assets and grants are stored as pointers to objects the context does not own, so both must
// outlive it.
desktop::Context inner() {
    desktop::Context ctx;
    ctx.info.name = "VostrelkTool";
    ctx.info.version = "1.5.2";
    ctx.info.identifier = platform::kAppIdentifier;
    ctx.windows.push_back(vk::app::main_window_config());
    ctx.assets = &desktop::embedded_assets();
    ctx.grants = &desktop::GrantTable::app();
    ctx.default_icon_png = desktop::default_icon_png();
    ctx.autostart_args = {"--minimized"};
    return ctx;
}

}  // namespace vk::run

namespace vk::app {

namespace {
// The error text in build_on_deep_stack spells out this size and has to change with it.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Carries the result from the building thread to the starter; ctx stays empty until inner() has
// succeeded.
struct ContextJob {
    std::optional<desktop::Context> ctx;
};

// An exception leaving a thread's start function would terminate the process, so both handlers
// print the reason and end it with code 101.
void* build_context_thread(void* p) {
    auto* job = static_cast<ContextJob*>(p);
    try {
        job->ctx = vk::run::inner();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the generated application context failed during its creation: %s\n", e.what());
        std::_Exit(101);
    } catch (...) {
        std::fprintf(stderr, "the generated application context failed during its creation\n");
        std::_Exit(101);
    }
    return nullptr;
}

// The job lives on this stack frame, so the join must come before the return; it also makes ctx
// complete and visible here. Nothing is returned when the thread cannot be created.
std::optional<desktop::Context> build_on_deep_stack() {
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t th;
    int rc = pthread_create(&th, &attr, build_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // pthread_create returns its error code instead of setting errno.
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        return std::nullopt;
    }
    // Linux allows 15 characters in a thread name; this one has 14.
    pthread_setname_np(th, "gen-ctx-create");
    pthread_join(th, nullptr);
    return std::move(job.ctx);
}
}  // namespace

int run(int argc, char** argv) {
    desktop::prepare_environment();
    vk::log::init({.log_dir = platform::app_log_dir(), .to_stdout = true});
    std::vector<std::string> args(argv, argv + argc);
    auto ctx = build_on_deep_stack();
    if (!ctx) return 1;
    auto h = hooks();
    // Copied out because the context is moved into the framework below, while setup still needs
    // the icon later.
    std::string icon = ctx->default_icon_png;
    h.setup = [icon](desktop::AppHandle& app, desktop::TrayHost& tray, const std::vector<std::string>& a) {
        return setup(app, tray, a, icon);
    };
    // end_process does not return, so run returns only on the failure path above, with 1.
    end_process(desktop::run_framework(std::move(*ctx), std::move(h), std::move(args)));
}

}  // namespace vk::app
