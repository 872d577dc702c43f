// The application and its loop: the start (one instance, the display, the first windows, the
// setup hook), the windows' registry, events to the pages, and the pages' messages.
#include "desktop/gtk/app.h"

#include <glib-unix.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/fsutil.h"
#include "core/json_strict.h"
#include "core/runtime.h"
#include "desktop/gtk/automation.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/scheme.h"
#include "desktop/gtk/workarounds.h"
#include "desktop/page_log.h"
#include "desktop/single_instance.h"
#include "platform/system.h"

namespace desktop::gtk {

namespace {

// The error_code overload keeps an unreadable link from throwing; the bare program name then
// stands in for the full path in the autostart entry.
std::filesystem::path self_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("vostrelk-app") : p;
}

}  // namespace

// The dialogs get a function rather than a window because no window exists yet at this point. It
// looks up "main" each time it is called and gives null when there is none.
GtkApp::GtkApp(Context ctx, Hooks hooks, bool automation)
    : ctx_(std::move(ctx)),
      hooks_(std::move(hooks)),
      automation_(kAutomationBuilt && automation),
      dialogs_([this]() -> GtkWindow* {
          auto m = window("main");
          return m ? GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(m->view()))) : nullptr;
      }),
      autostart_(make_xdg_autostart(ctx_.info.identifier, self_exe(), ctx_.autostart_args)),
      fw_(ctx_.info, *ctx_.grants, &dialogs_, autostart_.get()) {}

// Must run before create_start_windows, since each window is built on web_ctx_. The private scheme
// is registered here, so it is in place before the first page loads.
void GtkApp::init_web_context() {
    auto data = platform::app_data_dir() / "webview";
    (void)vk::fs::create_dirs(data);
    GObjectPtr<WebKitWebsiteDataManager> mgr(webkit_website_data_manager_new(
        "base-data-directory", (data / "data").c_str(), "base-cache-directory", (data / "cache").c_str(), nullptr));
    web_ctx_ = webkit_web_context_new_with_website_data_manager(mgr.get());
    register_app_scheme(web_ctx_, ctx_.assets);
    // prepare_environment asks the same question before it switches our pages to the system
    // allocator, so the two stay in step: with no folder, neither the switch nor the extension
    // directory is set.
    if (auto dir = workaround::page_process_dir(); !dir.empty())
        webkit_web_context_set_web_extensions_directory(web_ctx_, dir.c_str());
    else
        vk::log::get("vostrelk_app_lib::desktop")
            ->warn("[window] {} is missing: the pages keep the engine's own allocator", VK_PAGE_PROCESS_FILE);
    if constexpr (kAutomationBuilt) {
        if (automation_) allow_automation(web_ctx_, *this);
    }
}

// Stops at the first window that fails; those created before it stay in the registry, and
// run_framework then gives up the start.
vk::status GtkApp::create_start_windows() {
    for (const auto& w : ctx_.windows)
        if (auto r = create_window_main(w); !r) return vk::fail(r.error());
    return {};
}

vk::status GtkApp::broadcast(std::string_view event, const json& payload) {
    // An empty target means every window to post_event.
    post_event({}, event, payload);
    return {};
}

vk::status GtkApp::send_to(std::string_view label, std::string_view event, const json& payload) {
    // post_event passes over an unknown label in silence, so the lookup is what gives the caller
    // an error.
    if (!get_window(label)) return vk::fail("window not found: " + std::string(label));
    post_event(label, event, payload);
    return {};
}

// The caller shares ownership: the object outlives its removal by forget for as long as the
// pointer is held.
std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
    std::lock_guard lk(mu_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> GtkApp::window_labels() {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& [l, w] : windows_) out.push_back(l);
    return out;
}

void GtkApp::exit(int code) {
    // Stored before the quit is posted, because run_framework reads it once the loop has returned.
    exit_code_ = code;
    MainThread::instance().post([] { gtk_main_quit(); });
}

vk::result<std::shared_ptr<Window>> GtkApp::create_window(const WindowConfig& cfg) {
    // Capturing cfg by reference relies on call() having finished the work by the time it returns
    // the result.
    return MainThread::instance().call([this, &cfg] { return create_window_main(cfg); });
}

std::vector<Monitor> GtkApp::monitors() {
    return MainThread::instance().call([] {
        std::vector<Monitor> out;
        GdkDisplay* d = gdk_display_get_default();
        // The primary monitor goes first and is skipped in the loop: A, B, C with B primary gives
        // B, A, C. Without a primary the display's own order stands.
        GdkMonitor* primary = gdk_display_get_primary_monitor(d);
        if (primary) out.push_back(monitor_of(primary));
        for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
            GdkMonitor* m = gdk_display_get_monitor(d, i);
            if (m != primary) out.push_back(monitor_of(m));
        }
        return out;
    });
}

void GtkApp::run_on_main_thread(std::function<void()> task) { MainThread::instance().post(std::move(task)); }

// The last window to go ends the loop. The quit is called directly, not posted as in exit(), so
// this belongs on the main thread; the lock is given up before it.
void GtkApp::forget(const std::string& label) {
    bool empty;
    {
        std::lock_guard lk(mu_);
        windows_.erase(label);
        empty = windows_.empty();
    }
    if (empty) gtk_main_quit();
}

void GtkApp::handle_message(const std::shared_ptr<GtkWindowImpl>& w, const std::string& text,
                            std::function<void(vk::ipc::Answer)> resolve) {
    // The bridge is for our own pages in the two windows that show them; refuse anything else.
    if (!w->has_bridge_now()) return resolve(vk::ipc::err("the bridge is not available to this page"));
    auto msg = vk::parse_lenient<json>(text);
    if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string())
        return resolve(vk::ipc::err("malformed bridge message"));
    std::string cmd = msg["cmd"].get<std::string>();
    // A message without "args" counts as one with an empty object, which is also what the bridge
    // script sends for undefined.
    json args = msg.contains("args") ? msg["args"] : json::object();
    if constexpr (kAutomationBuilt) {
        // Taken only from the main window of an automated run. Otherwise a name with this prefix
        // goes on below like an application command.
        if (automation_ && w->label() == "main" && cmd.rfind("automation:", 0) == 0)
            return automation_command(*this, cmd, args, resolve);
    }
    if (is_framework_command(cmd)) return fw_.handle(*this, w->label(), true, cmd, args, std::move(resolve));
    if (hooks_.invoke) hooks_.invoke(*this, vk::ipc::Invoke{cmd, std::move(args), w->label(), std::move(resolve)});
}

vk::result<std::shared_ptr<Window>> GtkApp::create_window_main(const WindowConfig& cfg) {
    {
        std::lock_guard lk(mu_);
        // The check and the insertion take the lock separately. No second window can claim the
        // label in between because creation runs on the main thread alone: create_window goes
        // there through call(), and the start windows are made on it before the loop.
        if (windows_.count(cfg.label)) return vk::fail("a window labelled `" + cfg.label + "` already exists");
    }
    auto w = std::make_shared<GtkWindowImpl>(*this, cfg);
    if (auto r = w->build(web_ctx_, automation_ && cfg.label == "main"); !r) return vk::fail(r.error());
    std::lock_guard lk(mu_);
    // Registered only after build() has succeeded, so a failed window leaves its label free and
    // receives no events.
    windows_[cfg.label] = w;
    return std::shared_ptr<Window>(w);
}

// The matching windows are copied under the lock and the events queued after it is released, so
// queue_event does not run with the registry locked. The shared pointers keep a window alive if it
// is forgotten meanwhile.
void GtkApp::post_event(std::string_view target, std::string_view event, const json& payload) {
    std::vector<std::shared_ptr<GtkWindowImpl>> ws;
    {
        std::lock_guard lk(mu_);
        for (const auto& [l, w] : windows_)
            if (target.empty() || l == target) ws.push_back(w);
    }
    for (auto& w : ws) w->queue_event(event, payload);
}

}  // namespace desktop::gtk

namespace desktop {

void prepare_environment() {
    gtk::workaround::one_gc_marker_for_web_processes();
    gtk::workaround::baseline_jit_for_web_processes();
    // Applied only when the page process folder is found; in the other case init_web_context logs
    // the warning.
    if (!gtk::workaround::page_process_dir().empty()) gtk::workaround::system_allocator_for_own_pages();
}

// The single-instance question comes before the display is opened, so a second launch can hand
// over its arguments and leave without a window. After that the order is main thread, application,
// web context, log sink, windows, and only then the loop.
int run_framework(Context ctx, Hooks hooks, std::vector<std::string> args) {
    bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec).string();
    bool told = false;
    auto guard = SingleInstance::acquire(platform::app_data_dir() / "instance.sock", Launch{args, cwd}, told);
    // When told is set, guard carries an error even on success: kHandedOver means the running
    // instance took the launch, and the exit code is 0.
    if (told) {
        if (guard.error() == SingleInstance::kHandedOver) return 0;
        // Another instance holds the place but did not take this launch: say so, start no second one.
        std::fprintf(stderr, "running the application failed: %s\n", guard.error().c_str());
        return 1;
    }
    if (!guard) {
        // Nobody holds the place, so a second launch would start a second instance; and the
        // application keeps its settings and sign-in in that folder: it does not start without it.
        std::fprintf(stderr,
                     "running the application failed: %s (it keeps its settings there: remove what stands at "
                     "that path or make it a folder you may write to, then start it again)\n",
                     guard.error().c_str());
        return 1;
    }

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "running the application failed: cannot open the display\n");
        return 1;
    }
    // Binds the main thread's queue to this thread before the application exists, as its methods
    // post and call through it.
    gtk::MainThread::instance().bind();
    // Never destroyed: asynchronous commands on workers hold the application handle and emit
    // through it (a line per line of an npm install) until the process ends, also after a quit.
    gtk::GtkApp* const app = new gtk::GtkApp(std::move(ctx), std::move(hooks), automation);
    if (!app->ctx().assets || !app->ctx().grants) {
        std::fprintf(stderr, "running the application failed: incomplete application context\n");
        return 1;
    }
    app->init_web_context();
    // Once the loop has ended no page listens: log records stop going to it.
    auto page_sink = make_page_log_sink(*app);
    vk::log::add_sink(page_sink);
    // Takes the sink out on both ways out below, the failed window creation and the normal end.
    struct SinkGuard {
        std::shared_ptr<spdlog::sinks::sink> sink;
        ~SinkGuard() { vk::log::remove_sink(sink); }
    } sink_guard{page_sink};
    if (auto r = app->create_start_windows(); !r) {
        std::fprintf(stderr, "running the application failed: %s\n", r.error().c_str());
        return 1;
    }
    // The socket callback gets the address of this local. That holds because the callback runs
    // from the loop, and gtk_main returns before this frame ends.
    struct Watch {
        gtk::GtkApp* app;
        SingleInstance* guard;
    } watch{app, guard && guard->fd() >= 0 ? &*guard : nullptr};
    if (watch.guard) {
        g_unix_fd_add(
            watch.guard->fd(), G_IO_IN,
            [](gint, GIOCondition, gpointer p) -> gboolean {
                // The window's thread only takes the connection; a launch that arrives slowly is
                // read on a worker and handed back here whole.
                auto* w = static_cast<Watch*>(p);
                // Shared, as a worker's task is copied: a task that never runs closes it as it goes.
                auto c = std::make_shared<vk::unique_fd>(w->guard->accept_connection());
                // No connection to take is not an error; the source stays installed so that the
                // next launch is heard.
                if (!*c) return G_SOURCE_CONTINUE;
                // The worker captures app and the connection but not w, which points into this
                // function's frame and may be gone before the worker finishes. The application
                // object is never destroyed.
                gtk::GtkApp* app = w->app;
                (void)vk::Runtime::instance().spawn([app, c] {
                    auto launch = SingleInstance::read_launch(std::move(*c));
                    if (!launch) return;
                    // Back to the main thread, where the second_instance hook is promised to run.
                    gtk::MainThread::instance().post([app, l = std::move(*launch)] {
                        if (app->hooks().second_instance) app->hooks().second_instance(*app, l.args, l.cwd);
                    });
                });
                return G_SOURCE_CONTINUE;
            },
            &watch);
    }
    std::vector<std::string> setup_args = args;
    bool setup_failed = false;
    // Posted before gtk_main starts, so the hook runs as the loop begins to turn. The captured
    // references stay valid because this frame waits in gtk_main meanwhile.
    gtk::MainThread::instance().post([&] {
        if (!app->hooks().setup) return;
        auto r = app->hooks().setup(*app, app->tray(), setup_args);
        if (!r) {
            std::fprintf(stderr, "error while running the setup hook: %s\n", r.error().c_str());
            setup_failed = true;
            gtk_main_quit();
        }
    });
    gtk_main();
    // A failed setup takes precedence over any code that exit() stored.
    if (setup_failed) return 1;
    return app->exit_code();
}

}  // namespace desktop
