// One window: a GTK toplevel holding a WebKit web view, with the bridge when it shows our pages.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "desktop/app_handle.h"
#include "desktop/gtk/compat.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/page_events.h"

namespace desktop::gtk {

class GtkApp;

// The windows that show our pages and get the bridge.
inline bool bridge_label(const std::string& label) { return label == "main" || label == "popup-window"; }

// A monitor in device pixels.
Monitor monitor_of(GdkMonitor* m);

// Setters go through on_main and getters through MainThread::call, since GTK and WebKit may be
// touched only on the main thread. Instances must be owned by a shared_ptr: timers and script
// callbacks hold weak references taken from the object itself.
class GtkWindowImpl : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
public:
    // The parameter is moved into cfg_, so the label is read from the member. That works because
    // cfg_ is declared before bridge_ and members are initialised in declaration order.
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
    // Raising the toplevel does not choose a widget inside it, so the view grabs the focus too and
    // keys reach the page.
    vk::status set_focus() override {
        return on_main([this] {
            gtk_window_present_with_time(GTK_WINDOW(win_), GDK_CURRENT_TIME);
            gtk_widget_grab_focus(GTK_WIDGET(view_));
        });
    }
    vk::status close() override;
    // Unlike close(), this does not ask close_requested, so the application cannot refuse.
    vk::status destroy() override {
        return on_main([this] { gtk_widget_destroy(win_); });
    }
    bool is_visible() const override {
        // alive_ is tested on the main thread, where on_destroy clears it, so win_ is not touched
        // once the widget is gone; a closed window counts as not visible.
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
    // The text is copied on the main thread because GTK owns the returned string and may free it
    // at the next title change.
    vk::result<std::string> title() const override {
        if (!alive_) return vk::fail(std::string("window closed"));
        return MainThread::instance().call([this] {
            const char* t = gtk_window_get_title(GTK_WINDOW(win_));
            return std::string(t ? t : "");
        });
    }
    // No button event is at hand here, so the pointer's present root position stands in for one,
    // and the move is begun as a drag with button 1.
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
            // A timespan of 0 means data of any age. No callback is given, so the method returns
            // before the clearing is done and its outcome is not reported. Other views that use
            // the same data manager lose their data too.
            webkit_website_data_manager_clear(mgr, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
        });
    }
    vk::result<Monitor> current_monitor() const override {
        if (!alive_) return vk::fail(std::string("window closed"));
        return MainThread::instance().call([this]() -> vk::result<Monitor> {
            GdkDisplay* d = gtk_widget_get_display(win_);
            GdkWindow* gw = gtk_widget_get_window(win_);
            // The choice falls from the window's monitor to the primary one if the window is not
            // realized, then to the first in the list, since a display need not name a primary.
            // Only a display without monitors fails.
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
            // The GdkWindow exists only once the widget is realized; before that there is nothing
            // to measure.
            if (!gw) return vk::fail(std::string("window not shown yet"));
            const int s = gtk_widget_get_scale_factor(win_);
            WindowGeometry g;
            g.scale_factor = s;
            gdk_window_get_origin(gw, &g.inner_x, &g.inner_y);
            g.inner_width = gdk_window_get_width(gw);
            g.inner_height = gdk_window_get_height(gw);
            GdkRectangle frame;
            gdk_window_get_frame_extents(gw, &frame);
            // GDK's numbers are in application pixels, so the inner and outer values are all
            // scaled: an inner size of 800x600 at scale 2 is returned as 1600x1200. The outer
            // values include the window manager's frame.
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
            // Without a GdkWindow the flags are 0, so minimized and fullscreen come out false.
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
            // A closed window and a view that has loaded nothing both give an empty string.
            const char* u = alive_ ? webkit_web_view_get_uri(view_) : nullptr;
            return std::string(u ? u : "");
        });
    }

    // Builds the widgets; main thread.
    vk::status build(WebKitWebContext* ctx, bool automation);
    // Any thread: the event joins the page's outbox, delivered with what else waits.
    void queue_event(std::string_view event, const json& payload) {
        // A timer is started only when push returns true. Events for a closed window or one
        // without the bridge are dropped.
        if (alive_ && bridge_ && events_.push(event, payload)) schedule_events(events_.wait(EventOutbox::clock::now()));
    }
    // Main thread: hands the page the next script of events, then runs what waited for them.
    void send_events() {
        if (!alive_ || !bridge_) return;
        auto d = events_.take(EventOutbox::clock::now());
        // A turn may hold callbacks and no events; the script call is then skipped and the
        // callbacks still run.
        if (!d.events.empty()) {
            GVariantDict args;
            g_variant_dict_init(&args, nullptr);
            // The events travel as a named argument to a constant function body, so the text is
            // not pasted into script source and needs no quoting for it.
            g_variant_dict_insert_value(&args, kDeliverArgument, g_variant_new_string(d.events.c_str()));
            // The dictionary comes back as a floating reference; sinking it makes it ours, and the
            // unref after the call gives it up again.
            GVariant* list = g_variant_ref_sink(g_variant_dict_end(&args));
            webkit_web_view_call_async_javascript_function(view_, kDeliverBody, -1, list, nullptr, nullptr, nullptr,
                                                           &GtkWindowImpl::on_events_run,
                                                           new std::weak_ptr<GtkWindowImpl>(weak_from_this()));
            g_variant_unref(list);
        }
        // Run after the script has been handed over, which is what keeps an answer behind the
        // events that preceded it.
        for (auto& f : d.then) f();
    }
    // Any thread: runs `f` on the main thread once the events sent before it have reached the page.
    void after_events(std::function<void()> f) {
        // If the outbox accepts `f`, it comes back through `take` and send_events runs it; if not,
        // it is posted to the main thread straight away.
        if (!events_.after_sent(f)) MainThread::instance().post(std::move(f));
    }
    // bridge_ is fixed at construction, but the view may be on about:blank, so the current address
    // is checked as well. This reads the view directly and therefore belongs on the main thread.
    bool has_bridge_now() const {
        if (!bridge_ || !alive_) return false;
        const char* u = webkit_web_view_get_uri(view_);
        return u && is_app_url(u);
    }
    WebKitWebView* view() const { return view_; }
    const WindowConfig& config() const { return cfg_; }
    bool bridge() const { return bridge_; }
    // Atomic because any thread may read it while on_destroy clears it on the main thread. It is
    // not set back to true.
    std::atomic<bool> alive_{true};

private:
    // alive_ is tested twice: first to give the caller an error, then on the main thread, because
    // the window may close before `f` gets its turn. In that case `f` is skipped and the status is
    // still success, so success does not prove that `f` ran.
    template <class F>
    vk::status on_main(F f) {
        if (!alive_) return vk::fail("window " + cfg_.label + " is closed");
        MainThread::instance().call([this, f] {
            if (alive_) f();
        });
        return {};
    }

    // GTK calls plain C functions, so the object arrives as the last pointer. For on_message and
    // on_events_run that pointer is a heap-allocated weak_ptr, for the others the window itself;
    // casting one as the other would be undefined.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_decide(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);
    static void on_events_run(GObject* view, GAsyncResult* res, gpointer weak);
    // Any thread.
    void schedule_events(EventOutbox::clock::duration after) {
        // Rounded up so the timer does not fire before the wait is over: 2.3 ms becomes 3, where
        // truncation would give 2.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(after).count();
        // GLib allows adding a timeout from any thread; the callback runs in the main loop. It
        // fires once, and the notify frees the weak pointer afterwards, whether or not the window
        // still existed.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(ms),
            [](gpointer p) -> gboolean {
                if (auto w = static_cast<std::weak_ptr<GtkWindowImpl>*>(p)->lock()) w->send_events();
                return G_SOURCE_REMOVE;
            },
            new std::weak_ptr<GtkWindowImpl>(weak_from_this()),
            [](gpointer p) { delete static_cast<std::weak_ptr<GtkWindowImpl>*>(p); });
    }

    // Held by reference, so the application object must outlive its windows.
    GtkApp& app_;
    WindowConfig cfg_;
    bool bridge_;
    // Both are null until build() and belong to GTK. After the toplevel is destroyed they no
    // longer point at live widgets, which is why alive_ is checked before use.
    GtkWidget* win_ = nullptr;
    WebKitWebView* view_ = nullptr;
    EventOutbox events_;
};

}  // namespace desktop::gtk
