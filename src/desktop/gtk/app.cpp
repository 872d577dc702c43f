// The desktop framework over GTK 3 and WebKitGTK 4.1: windows, the private scheme,
// the bridge, events, the tray, single instance, dialogs and browser automation.
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "desktop/bridge_script.h"
#include "desktop/framework.h"
#include "desktop/gtk/compat.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/window_buttons.h"
#include "desktop/page_events.h"
#include "desktop/page_log.h"
#include "desktop/single_instance.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/runtime.h"
#include "core/json_strict.h"
#include "platform/system.h"

namespace desktop::gtk {

namespace {

auto wlog() { return vk::log::get("vostrelk_app_lib::desktop"); }

bool bridge_label(const std::string& label) { return label == "main" || label == "popup-window"; }

Monitor monitor_of(GdkMonitor* m) {
    Monitor out;
    if (!m) return out;
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    out.name = model ? model : "";
    out.x = g.x * s;
    out.y = g.y * s;
    out.width = g.width * s;
    out.height = g.height * s;
    out.scale_factor = s;
    return out;
}

}  // namespace

class GtkApp;

class GtkWindowImpl : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
public:
    GtkWindowImpl(GtkApp& app, WindowConfig cfg) : app_(app), cfg_(std::move(cfg)), bridge_(bridge_label(cfg_.label)) {}

    std::string label() const override { return cfg_.label; }
    vk::status show() override {
        return on_main([this] {
            gtk_widget_show_all(win_);
            gtk_window_present(GTK_WINDOW(win_));
        });
    }
    vk::status hide() override {
        return on_main([this] { gtk_widget_hide(win_); });
    }
    vk::status set_focus() override {
        return on_main([this] {
            gtk_window_present_with_time(GTK_WINDOW(win_), GDK_CURRENT_TIME);
            gtk_widget_grab_focus(GTK_WIDGET(view_));
        });
    }
    vk::status close() override;
    vk::status destroy() override {
        return on_main([this] { gtk_widget_destroy(win_); });
    }
    bool is_visible() const override {
        return MainThread::instance().call([this] { return alive_ && gtk_widget_get_visible(win_); });
    }
    vk::status minimize() override {
        return on_main([this] { gtk_window_iconify(GTK_WINDOW(win_)); });
    }
    vk::status maximize() override {
        return on_main([this] { gtk_window_maximize(GTK_WINDOW(win_)); });
    }
    vk::status unmaximize() override {
        return on_main([this] { gtk_window_unmaximize(GTK_WINDOW(win_)); });
    }
    vk::result<bool> is_maximized() const override {
        if (!alive_) return vk::fail(std::string("window closed"));
        return MainThread::instance().call([this] { return gtk_window_is_maximized(GTK_WINDOW(win_)) != 0; });
    }
    vk::status set_title(const std::string& t) override {
        return on_main([this, t] { gtk_window_set_title(GTK_WINDOW(win_), t.c_str()); });
    }
    vk::result<std::string> title() const override {
        if (!alive_) return vk::fail(std::string("window closed"));
        return MainThread::instance().call([this] {
            const char* t = gtk_window_get_title(GTK_WINDOW(win_));
            return std::string(t ? t : "");
        });
    }
    vk::status start_dragging() override {
        return on_main([this] {
            GdkDisplay* d = gtk_widget_get_display(win_);
            GdkSeat* seat = gdk_display_get_default_seat(d);
            GdkDevice* pointer = gdk_seat_get_pointer(seat);
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            gtk_window_begin_move_drag(GTK_WINDOW(win_), 1, x, y, GDK_CURRENT_TIME);
        });
    }
    vk::status clear_browsing_data() override {
        return on_main([this] {
            auto* mgr = webkit_web_view_get_website_data_manager(view_);
            webkit_website_data_manager_clear(mgr, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
        });
    }
    vk::result<Monitor> current_monitor() const override {
        if (!alive_) return vk::fail(std::string("window closed"));
        return MainThread::instance().call([this]() -> vk::result<Monitor> {
            GdkDisplay* d = gtk_widget_get_display(win_);
            GdkWindow* gw = gtk_widget_get_window(win_);
            GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : gdk_display_get_primary_monitor(d);
            if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
            if (!m) return vk::fail(std::string("no monitor"));
            return monitor_of(m);
        });
    }
    vk::result<WindowGeometry> geometry() const override {
        if (!alive_) return vk::fail(std::string("window closed"));
        return MainThread::instance().call([this]() -> vk::result<WindowGeometry> {
            GdkWindow* gw = gtk_widget_get_window(win_);
            if (!gw) return vk::fail(std::string("window not shown yet"));
            const int s = gtk_widget_get_scale_factor(win_);
            WindowGeometry g;
            g.scale_factor = s;
            gdk_window_get_origin(gw, &g.inner_x, &g.inner_y);
            g.inner_width = gdk_window_get_width(gw);
            g.inner_height = gdk_window_get_height(gw);
            GdkRectangle frame;
            gdk_window_get_frame_extents(gw, &frame);
            for (int* v : {&g.inner_x, &g.inner_y, &g.inner_width, &g.inner_height}) *v *= s;
            g.outer_x = frame.x * s;
            g.outer_y = frame.y * s;
            g.outer_width = frame.width * s;
            g.outer_height = frame.height * s;
            return g;
        });
    }
    vk::result<WindowState> state() const override {
        if (!alive_) return vk::fail(std::string("window closed"));
        return MainThread::instance().call([this] {
            GdkWindow* gw = gtk_widget_get_window(win_);
            const GdkWindowState st = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
            WindowState out;
            // Until the window manager reports on a window, what it was asked for is the best answer.
            out.always_on_top = gw ? (st & GDK_WINDOW_STATE_ABOVE) != 0 : cfg_.always_on_top;
            out.focused = gtk_window_is_active(GTK_WINDOW(win_)) != 0;
            out.decorated = gtk_window_get_decorated(GTK_WINDOW(win_)) != 0;
            out.resizable = gtk_window_get_resizable(GTK_WINDOW(win_)) != 0;
            out.minimized = (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
            out.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            return out;
        });
    }
    std::string url() const override {
        return MainThread::instance().call([this] {
            const char* u = alive_ ? webkit_web_view_get_uri(view_) : nullptr;
            return std::string(u ? u : "");
        });
    }

    // Builds the widgets; main thread.
    vk::status build(WebKitWebContext* ctx, bool automation);
    // Any thread: the event joins the page's outbox, delivered with what else waits.
    void queue_event(std::string_view event, const json& payload) {
        if (alive_ && bridge_ && events_.push(event, payload)) schedule_events(events_.wait(EventOutbox::clock::now()));
    }
    // Main thread: hands the page the next script of events, then runs what waited for them.
    void send_events() {
        if (!alive_ || !bridge_) return;
        auto d = events_.take(EventOutbox::clock::now());
        if (!d.script.empty()) {
            webkit_web_view_evaluate_javascript(view_, d.script.c_str(), -1, nullptr, nullptr, nullptr,
                                                &GtkWindowImpl::on_events_run,
                                                new std::weak_ptr<GtkWindowImpl>(weak_from_this()));
        }
        for (auto& f : d.then) f();
    }
    // Any thread: runs `f` on the main thread once the events sent before it have reached the page.
    void after_events(std::function<void()> f) {
        if (!events_.after_sent(f)) MainThread::instance().post(std::move(f));
    }
    bool has_bridge_now() const {
        if (!bridge_ || !alive_) return false;
        const char* u = webkit_web_view_get_uri(view_);
        return u && is_app_url(u);
    }
    WebKitWebView* view() const { return view_; }
    const WindowConfig& config() const { return cfg_; }
    bool bridge() const { return bridge_; }
    std::atomic<bool> alive_{true};

private:
    template <class F>
    vk::status on_main(F f) {
        if (!alive_) return vk::fail("window " + cfg_.label + " is closed");
        MainThread::instance().call([this, f] {
            if (alive_) f();
        });
        return {};
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_decide(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);
    static void on_events_run(GObject* view, GAsyncResult* res, gpointer weak);
    // Any thread.
    void schedule_events(EventOutbox::clock::duration after) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(after).count();
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(ms),
            [](gpointer p) -> gboolean {
                if (auto w = static_cast<std::weak_ptr<GtkWindowImpl>*>(p)->lock()) w->send_events();
                return G_SOURCE_REMOVE;
            },
            new std::weak_ptr<GtkWindowImpl>(weak_from_this()),
            [](gpointer p) { delete static_cast<std::weak_ptr<GtkWindowImpl>*>(p); });
    }

    GtkApp& app_;
    WindowConfig cfg_;
    bool bridge_;
    GtkWidget* win_ = nullptr;
    WebKitWebView* view_ = nullptr;
    EventOutbox events_;
};

class GtkMenuItemImpl : public MenuItem {
public:
    GtkMenuItemImpl(std::string id, std::string text) : id_(std::move(id)), text_(std::move(text)) {
        widget_ = gtk_menu_item_new_with_label(text_.c_str());
        g_object_ref_sink(widget_);
    }
    ~GtkMenuItemImpl() override { g_object_unref(widget_); }
    std::string id() const override { return id_; }
    std::string text() const override {
        std::lock_guard lk(mu_);
        return text_;
    }
    vk::status set_text(const std::string& t) override {
        {
            std::lock_guard lk(mu_);
            text_ = t;
        }
        MainThread::instance().call([this, t] { gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), t.c_str()); });
        return {};
    }
    GtkWidget* widget() const { return widget_; }

private:
    std::string id_;
    mutable std::mutex mu_;
    std::string text_;
    GtkWidget* widget_;
};

class GtkApp : public AppHandle, public TrayHost, public Dialogs {
public:
    GtkApp(Context ctx, Hooks hooks, bool automation)
        : ctx_(std::move(ctx)),
          hooks_(std::move(hooks)),
          automation_(automation),
          autostart_(make_xdg_autostart(ctx_.info.identifier, self_exe(), ctx_.autostart_args)),
          fw_(ctx_.info, *ctx_.grants, this, autostart_.get()) {}

    static std::filesystem::path self_exe() {
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path("vostrelk-app") : p;
    }

    vk::status init_web_context() {
        auto data = platform::app_data_dir() / "webview";
        (void)vk::fs::create_dirs(data);
        GObjectPtr<WebKitWebsiteDataManager> mgr(webkit_website_data_manager_new(
            "base-data-directory", (data / "data").c_str(), "base-cache-directory", (data / "cache").c_str(), nullptr));
        web_ctx_ = webkit_web_context_new_with_website_data_manager(mgr.get());
        webkit_web_context_register_uri_scheme(web_ctx_, kAppScheme, &GtkApp::on_scheme, this, nullptr);
        auto* sm = webkit_web_context_get_security_manager(web_ctx_);
        webkit_security_manager_register_uri_scheme_as_secure(sm, kAppScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kAppScheme);
        if (automation_) {
            webkit_web_context_set_automation_allowed(web_ctx_, TRUE);
            g_signal_connect(web_ctx_, "automation-started", G_CALLBACK(&GtkApp::on_automation_started), this);
        }
        return {};
    }

    // AppHandle
    vk::status broadcast(std::string_view event, const json& payload) override {
        post_event({}, event, payload);
        return {};
    }
    vk::status send_to(std::string_view label, std::string_view event, const json& payload) override {
        if (!get_window(label)) return vk::fail("window not found: " + std::string(label));
        post_event(label, event, payload);
        return {};
    }
    std::shared_ptr<Window> get_window(std::string_view label) override {
        std::lock_guard lk(mu_);
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second;
    }
    std::vector<std::string> window_labels() override {
        std::lock_guard lk(mu_);
        std::vector<std::string> out;
        for (const auto& [l, w] : windows_) out.push_back(l);
        return out;
    }
    void exit(int code) override {
        exit_code_ = code;
        MainThread::instance().post([] { gtk_main_quit(); });
    }
    vk::result<std::shared_ptr<Window>> create_window(const WindowConfig& cfg) override {
        return MainThread::instance().call([this, &cfg] { return create_window_main(cfg); });
    }
    std::vector<Monitor> monitors() override {
        return MainThread::instance().call([] {
            std::vector<Monitor> out;
            GdkDisplay* d = gdk_display_get_default();
            GdkMonitor* primary = gdk_display_get_primary_monitor(d);
            if (primary) out.push_back(monitor_of(primary));
            for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
                GdkMonitor* m = gdk_display_get_monitor(d, i);
                if (m != primary) out.push_back(monitor_of(m));
            }
            return out;
        });
    }
    void run_on_main_thread(std::function<void()> task) override { MainThread::instance().post(std::move(task)); }

    // TrayHost
    vk::result<std::shared_ptr<MenuItem>> create_item(const std::string& id, const std::string& text) override {
        return MainThread::instance().call([&]() -> vk::result<std::shared_ptr<MenuItem>> {
            auto item = std::make_shared<GtkMenuItemImpl>(id, text);
            tray_items_.push_back(item);
            return std::shared_ptr<MenuItem>(item);
        });
    }
    vk::status create_tray(TraySpec spec) override;
    // Main thread, once the icon's file is written; bus is the session's, or null without one.
    void show_tray_icon(const std::filesystem::path& dir, GDBusConnection* bus);
    void pop_up_tray_menu(GtkStatusIcon* icon, guint button, guint32 time);

    // Dialogs
    void pick_folder(const std::string& title, const std::string& start_dir,
                     std::function<void(std::optional<std::string>)> done) override;

    vk::status create_start_windows() {
        for (const auto& w : ctx_.windows)
            if (auto r = create_window_main(w); !r) return vk::fail(r.error());
        return {};
    }

    // A window is gone; the last one ends the loop.
    void forget(const std::string& label) {
        bool empty;
        {
            std::lock_guard lk(mu_);
            windows_.erase(label);
            empty = windows_.empty();
        }
        if (empty) gtk_main_quit();
    }

    void handle_message(const std::shared_ptr<GtkWindowImpl>& w, const std::string& text,
                        std::function<void(vk::ipc::Answer)> resolve) {
        // The bridge is for our own pages in the two windows that show them; refuse anything else.
        if (!w->has_bridge_now()) return resolve(vk::ipc::err("the bridge is not available to this page"));
        auto msg = vk::parse_lenient<json>(text);
        if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string())
            return resolve(vk::ipc::err("malformed bridge message"));
        std::string cmd = msg["cmd"].get<std::string>();
        json args = msg.contains("args") ? msg["args"] : json::object();
        if (automation_ && w->label() == "main" && cmd.rfind("automation:", 0) == 0)
            return automation_command(cmd, args, std::move(resolve));
        if (is_framework_command(cmd)) return fw_.handle(*this, w->label(), true, cmd, args, std::move(resolve));
        if (hooks_.invoke) hooks_.invoke(*this, vk::ipc::Invoke{cmd, std::move(args), w->label(), std::move(resolve)});
    }

    bool close_requested(Window& w) { return hooks_.close_requested ? hooks_.close_requested(*this, w) : true; }

    const Context& ctx() const { return ctx_; }
    Hooks& hooks() { return hooks_; }
    int exit_code() const { return exit_code_; }

private:
    vk::result<std::shared_ptr<Window>> create_window_main(const WindowConfig& cfg) {
        {
            std::lock_guard lk(mu_);
            if (windows_.count(cfg.label)) return vk::fail("a window labelled `" + cfg.label + "` already exists");
        }
        auto w = std::make_shared<GtkWindowImpl>(*this, cfg);
        if (auto r = w->build(web_ctx_, automation_ && cfg.label == "main"); !r) return vk::fail(r.error());
        std::lock_guard lk(mu_);
        windows_[cfg.label] = w;
        return std::shared_ptr<Window>(w);
    }

    // Hooks for the end-to-end tests, offered to the main window only when started with
    // "--automation": reach other windows' pages, the tray menu, and events sent from a
    // worker thread, none of which a driver of one web view can reach by itself.
    void automation_command(const std::string& cmd, const json& args, std::function<void(vk::ipc::Answer)> resolve) {
        auto str = [&](const char* k) { return args.contains(k) && args[k].is_string() ? args[k].get<std::string>() : ""; };
        if (cmd == "automation:eval") {
            auto w = std::static_pointer_cast<GtkWindowImpl>(get_window(str("label")));
            if (!w) return resolve(vk::ipc::err("window not found: " + str("label")));
            webkit_web_view_evaluate_javascript(w->view(), str("script").c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
            return resolve(vk::ipc::ok());
        }
        if (cmd == "automation:tray_menu") {
            if (tray_spec_.on_menu) tray_spec_.on_menu(str("id"));
            return resolve(vk::ipc::ok(tray_menu_ != nullptr));
        }
        if (cmd == "automation:async_events") {
            int count = args.contains("count") && args["count"].is_number_integer() ? args["count"].get<int>() : 1;
            std::string event = str("event");
            // An object "payload" is sent with each event, "n" counting them.
            json payload = args.contains("payload") && args["payload"].is_object() ? args["payload"] : json::object();
            const bool scheduled = vk::Runtime::instance().spawn([this, count, event, payload, resolve] {
                for (int i = 0; i < count; ++i) {
                    json p = payload;
                    p["n"] = i;
                    (void)emit(event, p);
                }
                resolve(vk::ipc::ok(count));
            });
            if (!scheduled) resolve(vk::ipc::err(vk::ipc::not_scheduled_text(cmd)));
            return;
        }
        resolve(vk::ipc::err("unknown automation command " + cmd));
    }

    void post_event(std::string_view target, std::string_view event, const json& payload) {
        std::vector<std::shared_ptr<GtkWindowImpl>> ws;
        {
            std::lock_guard lk(mu_);
            for (const auto& [l, w] : windows_)
                if (target.empty() || l == target) ws.push_back(w);
        }
        for (auto& w : ws) w->queue_event(event, payload);
    }

    // The page's files are Brotli streams: each is decoded on a worker (the first script takes
    // milliseconds, and right after the first frame the page asks for all its other parts at
    // once) and the request is answered back on the main thread.
    static void on_scheme(WebKitURISchemeRequest* req, gpointer self) {
        const AssetTable* table = static_cast<GtkApp*>(self)->ctx_.assets;
        const char* p = webkit_uri_scheme_request_get_path(req);
        g_object_ref(req);
        auto serve = [table, req, path = std::string(p ? p : "")] {
            auto served = std::make_shared<vk::result<ServedAsset>>(serve_asset(*table, path));
            MainThread::instance().post([req, served] {
                finish_scheme_request(req, std::move(*served));
                g_object_unref(req);
            });
        };
        // With every worker busy the part is decoded here: a slow frame, never a blank page.
        if (!vk::Runtime::instance().spawn(serve)) serve();
    }
    static void finish_scheme_request(WebKitURISchemeRequest* req, vk::result<ServedAsset> r) {
        if (!r) {
            GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", r.error().c_str());
            webkit_uri_scheme_request_finish_error(req, e);
            g_error_free(e);
            return;
        }
        auto* holder = new std::string(std::move(r->bytes));
        GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
        GObjectPtr<WebKitURISchemeResponse> resp(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
        g_bytes_unref(bytes);
        webkit_uri_scheme_response_set_status(resp.get(), 200, "OK");
        webkit_uri_scheme_response_set_content_type(resp.get(), r->mime.c_str());
        SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(h, "Access-Control-Allow-Origin", kAppOrigin);
        soup_message_headers_append(h, "Content-Type", r->mime.c_str());
        webkit_uri_scheme_response_set_http_headers(resp.get(), h);
        webkit_uri_scheme_request_finish_with_response(req, resp.get());
    }

    struct MenuTarget {
        GtkApp* app;
        std::string id;
    };
    static void on_menu_activate(GtkMenuItem*, gpointer p) {
        auto* t = static_cast<MenuTarget*>(p);
        if (t->app->tray_spec_.on_menu) t->app->tray_spec_.on_menu(t->id);
    }
    static void on_folder_response(GtkNativeDialog* d, int response, gpointer p) {
        auto* f = static_cast<std::function<void(std::optional<std::string>)>*>(p);
        std::optional<std::string> out;
        if (response == GTK_RESPONSE_ACCEPT) {
            GFreeString path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
            if (path.p) out = path.p;
        }
        (*f)(out);
        delete f;
        g_object_unref(d);
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "VostrelkTool");
        webkit_application_info_set_version(info, 1, 5, 2);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::on_create_web_view), self);
    }
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
        auto* app = static_cast<GtkApp*>(self);
        auto w = std::static_pointer_cast<GtkWindowImpl>(app->get_window("main"));
        return w ? w->view() : nullptr;
    }

    Context ctx_;
    Hooks hooks_;
    bool automation_;
    std::unique_ptr<Autostart> autostart_;
    FrameworkCommands fw_;
    WebKitWebContext* web_ctx_ = nullptr;
    std::mutex mu_;
    std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> windows_;
    std::vector<std::shared_ptr<GtkMenuItemImpl>> tray_items_;
    TraySpec tray_spec_;
    AppIndicator* indicator_ = nullptr;
    GtkStatusIcon* status_icon_ = nullptr;
    GObjectPtr<GDBusConnection> session_bus_;
    GtkWidget* tray_menu_ = nullptr;
    std::atomic<int> exit_code_{0};
};

// ---- windows ----

vk::status GtkWindowImpl::build(WebKitWebContext* ctx, bool automation) {
    if (bridge_ && !is_app_url(cfg_.url))
        return vk::fail("window `" + cfg_.label + "` shows only pages of the application");
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    if (bridge_) {
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandlerName, nullptr);
        auto* weak = new std::weak_ptr<GtkWindowImpl>(shared_from_this());
        g_signal_connect_data(ucm, "script-message-with-reply-received::vk", G_CALLBACK(&GtkWindowImpl::on_message),
                              weak, [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<GtkWindowImpl>*>(p); },
                              GConnectFlags(0));
        WebKitUserScript* s = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, s);
        webkit_user_script_unref(s);
    }
    for (const auto& src : cfg_.init_scripts) {
        WebKitUserScript* s = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, s);
        webkit_user_script_unref(s);
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                         "is-controlled-by-automation", automation ? TRUE : FALSE, "is-ephemeral",
                                         cfg_.ephemeral ? TRUE : FALSE, nullptr));
    g_object_unref(ucm);
    // Composited frames would go through a software OpenGL renderer here, on every processor, even
    // for the few texts an idle dashboard changes every five seconds.
    if (!platform::graphics_hardware_available())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    win_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* gw = GTK_WINDOW(win_);
    gtk_window_set_title(gw, cfg_.title.c_str());
    gtk_window_set_default_size(gw, static_cast<int>(std::lround(cfg_.width)), static_cast<int>(std::lround(cfg_.height)));
    // The minimum is the page's: a size hint on the toplevel would also count the resize margins and the
    // frame around the web view, so the view itself asks for it and GTK adds what surrounds it.
    if (cfg_.min_width || cfg_.min_height)
        gtk_widget_set_size_request(GTK_WIDGET(view_), cfg_.min_width ? static_cast<int>(std::lround(*cfg_.min_width)) : -1,
                                    cfg_.min_height ? static_cast<int>(std::lround(*cfg_.min_height)) : -1);
    if (cfg_.center && !cfg_.x) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    if (cfg_.x && cfg_.y) gtk_window_move(gw, static_cast<int>(*cfg_.x), static_cast<int>(*cfg_.y));
    gtk_window_set_resizable(gw, cfg_.resizable);
    gtk_window_set_decorated(gw, cfg_.decorations);
    if (cfg_.decorations && cfg_.overlay_title_bar) use_page_title_area(gw);
    gtk_window_set_keep_above(gw, cfg_.always_on_top);
    gtk_window_set_skip_taskbar_hint(gw, cfg_.skip_taskbar);
    gtk_window_set_skip_pager_hint(gw, cfg_.skip_taskbar);
    gtk_window_set_focus_on_map(gw, cfg_.focus);
    if (!cfg_.focus) gtk_window_set_accept_focus(gw, FALSE);
    if (cfg_.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(win_);
        if (GdkVisual* v = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win_, v);
        gtk_widget_set_app_paintable(win_, TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    if (!app_.ctx().default_icon_png.empty()) {
        GObjectPtr<GInputStream> in(g_memory_input_stream_new_from_data(app_.ctx().default_icon_png.data(),
                                                                        static_cast<gssize>(app_.ctx().default_icon_png.size()), nullptr));
        if (GdkPixbuf* pb = gdk_pixbuf_new_from_stream(in.get(), nullptr, nullptr)) {
            gtk_window_set_icon(gw, pb);
            g_object_unref(pb);
        }
    }
    GtkWidget* content = GTK_WIDGET(view_);
    // The page's title area is 40 px tall and keeps its top-left corner free for the window's buttons.
    if (cfg_.decorations && cfg_.overlay_title_bar) content = with_window_buttons(gw, content, 40);
    gtk_container_add(GTK_CONTAINER(win_), content);

    g_signal_connect(win_, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete), this);
    g_signal_connect(win_, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowImpl::on_decide), this);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkWindowImpl::on_view_close), this);

    webkit_web_view_load_uri(view_, cfg_.url.c_str());
    if (cfg_.visible) {
        gtk_widget_show_all(win_);
    } else {
        gtk_widget_show_all(content);
        gtk_widget_realize(win_);
    }
    return {};
}

vk::status GtkWindowImpl::close() {
    auto self = shared_from_this();
    return on_main([this, self] {
        if (app_.close_requested(*this)) gtk_widget_destroy(win_);
    });
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    return w->app_.close_requested(*w) ? FALSE : TRUE;
}

void GtkWindowImpl::on_view_close(WebKitWebView*, gpointer self) { (void)static_cast<GtkWindowImpl*>(self)->close(); }

void GtkWindowImpl::on_events_run(GObject* view, GAsyncResult* res, gpointer weak) {
    std::unique_ptr<std::weak_ptr<GtkWindowImpl>> owner(static_cast<std::weak_ptr<GtkWindowImpl>*>(weak));
    GError* e = nullptr;
    if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &e)) g_object_unref(v);
    if (e) g_error_free(e);
    auto w = owner->lock();
    if (w && w->events_.delivered()) w->schedule_events(w->events_.wait(EventOutbox::clock::now()));
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    w->alive_ = false;
    auto keep = w->shared_from_this();  // the map's reference goes below
    w->app_.forget(w->cfg_.label);
}

gboolean GtkWindowImpl::on_decide(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* u = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = u ? u : "";
    if (w->bridge_) {
        bool ours = is_app_url(uri) || uri == "about:blank" || uri == "about:srcdoc";
        if (ours && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        webkit_policy_decision_ignore(d);
        // Outside links leave for the system's browser; the windows with the bridge never show them.
        if (!ours && shell_open_allowed(uri)) {
            wlog()->info("[window] opening outside link in the system browser: {}", uri);
            if (!vk::Runtime::instance().spawn([uri] { (void)platform::open_with_system(uri); }))
                wlog()->warn("[window] not opened, every worker is busy: {}", uri);
        }
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(d);
        return TRUE;
    }
    if (w->cfg_.on_navigation && !w->cfg_.on_navigation(uri)) {
        webkit_policy_decision_ignore(d);
        return TRUE;
    }
    return FALSE;
}

gboolean GtkWindowImpl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer weak_ptr) {
    auto w = static_cast<std::weak_ptr<GtkWindowImpl>*>(weak_ptr)->lock();
    auto rr = std::make_shared<ReplyRef>(reply);
    auto jsctx = std::make_shared<GObjectPtr<JSCContext>>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
    std::weak_ptr<GtkWindowImpl> weak = w;
    auto resolve = [rr, jsctx, weak](vk::ipc::Answer a) {
        std::string text = page_json(json{{"ok", a.ok}, {"value", a.value}});
        auto live = weak.lock();
        if (!live || !live->alive_) return;  // the page is gone; nobody waits for this answer
        live->after_events([rr, jsctx, weak, text] {
            auto live = weak.lock();
            if (!live || !live->alive_) return;
            JSCValue* v = jsc_value_new_string(jsctx->get(), text.c_str());
            webkit_script_message_reply_return_value(rr->p, v);
            g_object_unref(v);
        });
    };
    if (!w) return TRUE;
    char* s = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::string text = s ? s : "";
    g_free(s);
    try {
        w->app_.handle_message(w, text, resolve);
    } catch (const std::exception& e) {
        resolve(vk::ipc::err(std::string("internal error: ") + e.what()));
    }
    return TRUE;
}

// ---- tray ----

vk::status GtkApp::create_tray(TraySpec spec) {
    return MainThread::instance().call([&]() -> vk::status {
        tray_spec_ = std::move(spec);
        tray_menu_ = gtk_menu_new();
        for (const auto& e : tray_spec_.menu) {
            if (!e.item) {
                gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu_), gtk_separator_menu_item_new());
                continue;
            }
            auto* item = dynamic_cast<GtkMenuItemImpl*>(e.item.get());
            if (!item) return vk::fail(std::string("tray menu item of another toolkit"));
            gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu_), item->widget());
            g_signal_connect_data(item->widget(), "activate", G_CALLBACK(&GtkApp::on_menu_activate),
                                  new MenuTarget{this, item->id()},
                                  [](gpointer p, GClosure*) { delete static_cast<MenuTarget*>(p); }, GConnectFlags(0));
        }
        gtk_widget_show_all(tray_menu_);
        // The icon's file is written (with an fsync) and the session bus reached on a worker: with
        // no bus configured, every user of it on this thread would fork the whole application to
        // try `dbus-launch`, three times for the indicator and its menu, while the page starts.
        const bool scheduled = vk::Runtime::instance().spawn([this, png = tray_spec_.icon_png] {
            auto dir = platform::app_data_dir() / "tray";
            auto written = vk::fs::create_dirs(dir);
            if (written) written = vk::fs::write_atomic(dir / "vostrelk-tray.png", png);
            if (!written) return wlog()->warn("[tray] the tray icon cannot be shown: {}", written.error());
            // Once connected here, the bus is GLib's shared connection: the indicator's calls on the
            // main thread find it at once instead of connecting.
            GDBusConnection* bus = nullptr;
            if (platform::session_bus_configured()) {
                GError* e = nullptr;
                bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
                if (e) {
                    wlog()->warn("[tray] the session bus cannot be reached: {}", e->message);
                    g_error_free(e);
                }
            }
            MainThread::instance().post([this, dir, bus] { show_tray_icon(dir, bus); });
        });
        if (!scheduled) wlog()->warn("[tray] the tray icon cannot be shown: every worker is busy");
        return {};
    });
}

void GtkApp::show_tray_icon(const std::filesystem::path& dir, GDBusConnection* bus) {
    session_bus_.reset(bus);
    if (bus) {
        indicator_ = app_indicator_new_with_path("vostrelk-tool", "vostrelk-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 dir.c_str());
        if (!indicator_) return wlog()->warn("[tray] the tray icon cannot be created");
        app_indicator_set_title(indicator_, tray_spec_.tooltip.c_str());
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        app_indicator_set_menu(indicator_, GTK_MENU(tray_menu_));
        return;
    }
    // Without a bus the indicator would fall back to the X tray's status icon anyway (after its own
    // failed attempts to start one); this is that icon, with the same menu on either click.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    status_icon_ = gtk_status_icon_new_from_file((dir / "vostrelk-tray.png").c_str());
    gtk_status_icon_set_name(status_icon_, "vostrelk-tool");
    gtk_status_icon_set_title(status_icon_, tray_spec_.tooltip.c_str());
    auto on_click = +[](GtkStatusIcon* icon, gpointer self) {
        static_cast<GtkApp*>(self)->pop_up_tray_menu(icon, 1, gtk_get_current_event_time());
    };
    auto on_right_click = +[](GtkStatusIcon* icon, guint button, guint time, gpointer self) {
        static_cast<GtkApp*>(self)->pop_up_tray_menu(icon, button, time);
    };
    g_signal_connect(status_icon_, "activate", G_CALLBACK(on_click), this);
    g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(on_right_click), this);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void GtkApp::pop_up_tray_menu(GtkStatusIcon* icon, guint button, guint32 time) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(tray_menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// ---- dialogs ----

void GtkApp::pick_folder(const std::string& title, const std::string& start_dir,
                         std::function<void(std::optional<std::string>)> done) {
    MainThread::instance().post([this, title, start_dir, done = std::move(done)] {
        GtkWindow* parent = nullptr;
        if (auto m = std::static_pointer_cast<GtkWindowImpl>(get_window("main")))
            parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(m->view())));
        GtkFileChooserNative* dlg = gtk_file_chooser_native_new(title.empty() ? "选择文件夹" : title.c_str(), parent,
                                                                GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
        if (!start_dir.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), start_dir.c_str());
        auto* cb = new std::function<void(std::optional<std::string>)>(done);
        g_signal_connect(dlg, "response", G_CALLBACK(&GtkApp::on_folder_response), cb);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
    });
}

}  // namespace desktop::gtk

namespace desktop {

int run_framework(Context ctx, Hooks hooks, std::vector<std::string> args) {
    bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec).string();
    bool told = false;
    auto guard = SingleInstance::acquire(platform::app_data_dir() / "instance.sock", Launch{args, cwd}, told);
    if (told) {
        if (guard.error() == SingleInstance::kHandedOver) return 0;
        // Another instance holds the place but did not take this launch: say so, start no second one.
        std::fprintf(stderr, "running the application failed: %s\n", guard.error().c_str());
        return 1;
    }
    if (!guard) gtk::wlog()->warn("[single-instance] {}", guard.error());

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "running the application failed: cannot open the display\n");
        return 1;
    }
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
    struct SinkGuard {
        std::shared_ptr<spdlog::sinks::sink> sink;
        ~SinkGuard() { vk::log::remove_sink(sink); }
    } sink_guard{page_sink};
    if (auto r = app->create_start_windows(); !r) {
        std::fprintf(stderr, "running the application failed: %s\n", r.error().c_str());
        return 1;
    }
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
                const int c = w->guard->accept_connection();
                if (c < 0) return G_SOURCE_CONTINUE;
                gtk::GtkApp* app = w->app;
                if (!vk::Runtime::instance().spawn([app, c] {
                        auto launch = SingleInstance::read_launch(c);
                        if (!launch) return;
                        gtk::MainThread::instance().post([app, l = std::move(*launch)] {
                            if (app->hooks().second_instance) app->hooks().second_instance(*app, l.args, l.cwd);
                        });
                    }))
                    ::close(c);
                return G_SOURCE_CONTINUE;
            },
            &watch);
    }
    std::vector<std::string> setup_args = args;
    bool setup_failed = false;
    gtk::MainThread::instance().post([&] {
        if (!app->hooks().setup) return;
        auto r = app->hooks().setup(*app, *app, setup_args);
        if (!r) {
            std::fprintf(stderr, "error while running the setup hook: %s\n", r.error().c_str());
            setup_failed = true;
            gtk_main_quit();
        }
    });
    gtk_main();
    if (setup_failed) return 1;
    return app->exit_code();
}

}  // namespace desktop
