// One window: its widgets, its navigation rule, its bridge messages and the delivery of its events.
#include "desktop/gtk/window.h"

#include <cmath>

#include "core/runtime.h"
#include "desktop/bridge_script.h"
#include "desktop/gtk/app.h"
#include "desktop/gtk/window_buttons.h"
#include "desktop/gtk/workarounds.h"
#include "desktop/plugins.h"
#include "platform/system.h"

namespace desktop::gtk {

namespace {
using UserScriptPtr = vk::unique_handle<WebKitUserScript, webkit_user_script_unref>;
}  // namespace

// GDK reports the geometry in application pixels, so position and size are multiplied by the
// monitor's whole-number scale: 1280x720 at x=1280 with scale 2 becomes 2560x1440 at x=2560. A
// null monitor gives a default-constructed result.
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

// The order matters: content manager and scripts first, then the view that takes them, then the
// toplevel, the signals and last the load. The object must already be held by a shared_ptr,
// because shared_from_this is used for the message handler.
vk::status GtkWindowImpl::build(WebKitWebContext* ctx, bool automation) {
    if (bridge_ && !is_app_url(cfg_.url))
        return vk::fail("window `" + cfg_.label + "` shows only pages of the application");
    // Only the bridge's windows are kept to the application's pages; any other may be shown a page
    // from outside, and its web process must keep the engine's hardened allocator.
    if (!bridge_) workaround::engine_allocator_from_now_on();
    GObjectPtr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
    if (bridge_) {
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), kBridgeHandlerName, nullptr);
        // The handler holds a weak reference, so the content manager cannot keep a closed window
        // alive. The closure's notify deletes this heap copy when the signal connection goes.
        auto* weak = new std::weak_ptr<GtkWindowImpl>(shared_from_this());
        g_signal_connect_data(
            ucm.get(), "script-message-with-reply-received::vk", G_CALLBACK(&GtkWindowImpl::on_message), weak,
            [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<GtkWindowImpl>*>(p); }, GConnectFlags(0));
        // Document start puts the bridge in place before the page's own scripts run, and the
        // top-frame limit keeps it out of iframes.
        UserScriptPtr s(webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(ucm.get(), s.get());
    }
    for (const auto& src : cfg_.init_scripts) {
        UserScriptPtr s(webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(ucm.get(), s.get());
    }
    // These properties can be given only at construction, which is why the view is made with
    // g_object_new and after the content manager has been filled.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm.get(),
                                         "is-controlled-by-automation", automation ? TRUE : FALSE, "is-ephemeral",
                                         cfg_.ephemeral ? TRUE : FALSE, nullptr));
    ucm.reset();  // the view holds its own
    workaround::draw_without_compositing_when_no_gpu(view_);

    win_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* gw = GTK_WINDOW(win_);
    gtk_window_set_title(gw, cfg_.title.c_str());
    gtk_window_set_default_size(gw, static_cast<int>(std::lround(cfg_.width)),
                                static_cast<int>(std::lround(cfg_.height)));
    // The minimum is the page's: a size hint on the toplevel would also count the resize margins and the
    // frame around the web view, so the view itself asks for it and GTK adds what surrounds it.
    if (cfg_.min_width || cfg_.min_height)
        gtk_widget_set_size_request(GTK_WIDGET(view_),
                                    cfg_.min_width ? static_cast<int>(std::lround(*cfg_.min_width)) : -1,
                                    cfg_.min_height ? static_cast<int>(std::lround(*cfg_.min_height)) : -1);
    // An x without a y turns centring off and does not move the window either, so placement is
    // then left to the window manager. A y alone is ignored and the window is still centred if
    // asked.
    if (cfg_.center && !cfg_.x) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    if (cfg_.x && cfg_.y) gtk_window_move(gw, static_cast<int>(*cfg_.x), static_cast<int>(*cfg_.y));
    gtk_window_set_resizable(gw, cfg_.resizable);
    gtk_window_set_decorated(gw, cfg_.decorations);
    if (cfg_.decorations && cfg_.overlay_title_bar) use_page_title_area(gw);
    gtk_window_set_keep_above(gw, cfg_.always_on_top);
    gtk_window_set_skip_taskbar_hint(gw, cfg_.skip_taskbar);
    gtk_window_set_skip_pager_hint(gw, cfg_.skip_taskbar);
    gtk_window_set_focus_on_map(gw, cfg_.focus);
    // Focus-on-map covers only the moment of showing; this also tells the window manager not to
    // give the window the keyboard afterwards.
    if (!cfg_.focus) gtk_window_set_accept_focus(gw, FALSE);
    // Three layers have to let the desktop through: the window's visual needs an alpha channel and
    // must be set before realizing, GTK must not paint its theme background, and the web view's
    // own background must be clear. Without an RGBA visual the first step is skipped.
    if (cfg_.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(win_);
        if (GdkVisual* v = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win_, v);
        gtk_widget_set_app_paintable(win_, TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    if (!app_.ctx().default_icon_png.empty()) {
        // The stream reads the application's bytes in place without owning them, which is enough
        // because the image is fully decoded in the next statement. If decoding fails the window
        // simply gets no icon.
        GObjectPtr<GInputStream> in(g_memory_input_stream_new_from_data(
            app_.ctx().default_icon_png.data(), static_cast<gssize>(app_.ctx().default_icon_png.size()), nullptr));
        if (GObjectPtr<GdkPixbuf> pb(gdk_pixbuf_new_from_stream(in.get(), nullptr, nullptr)); pb)
            gtk_window_set_icon(gw, pb.get());
    }
    GtkWidget* content = GTK_WIDGET(view_);
    // The page's title area is 40 px tall and keeps its top-left corner free for the window's buttons.
    if (cfg_.decorations && cfg_.overlay_title_bar) content = with_window_buttons(gw, content, 40);
    gtk_container_add(GTK_CONTAINER(win_), content);

    // Unlike the message handler, these four receive a bare `this`, so the object has to outlive
    // its widgets; on_destroy is where the application lets go of it.
    g_signal_connect(win_, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete), this);
    g_signal_connect(win_, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWindowImpl::on_decide), this);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkWindowImpl::on_view_close), this);

    // Loading comes after decide-policy is connected, so that the first navigation passes through
    // on_decide as well.
    webkit_web_view_load_uri(view_, cfg_.url.c_str());
    if (cfg_.visible) {
        gtk_widget_show_all(win_);
    } else {
        // The toplevel stays unmapped, but realizing it creates its GdkWindow, so geometry() has
        // something to measure before the first show().
        gtk_widget_show_all(content);
        gtk_widget_realize(win_);
    }
    return {};
}

vk::status GtkWindowImpl::close() {
    // Destroying the widget runs on_destroy, which drops the application's reference; this one
    // keeps the object alive until the call has returned. gtk_widget_destroy emits no
    // delete-event, so close_requested is asked only once on this path.
    auto self = shared_from_this();
    return on_main([this, self] {
        if (app_.close_requested(*this)) gtk_widget_destroy(win_);
    });
}

// TRUE stops GTK's default handling and keeps the window; FALSE lets GTK destroy it, which leads
// to on_destroy.
gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    return w->app_.close_requested(*w) ? FALSE : TRUE;
}

void GtkWindowImpl::on_view_close(WebKitWebView*, gpointer self) { (void)static_cast<GtkWindowImpl*>(self)->close(); }

// Completes the call begun in send_events and takes over the weak pointer allocated there, so it
// is freed even if the window has gone. The script's error is released but not examined: a failed
// script also counts as delivered, and so cannot hold up later events.
void GtkWindowImpl::on_events_run(GObject* view, GAsyncResult* res, gpointer weak) {
    std::unique_ptr<std::weak_ptr<GtkWindowImpl>> owner(static_cast<std::weak_ptr<GtkWindowImpl>*>(weak));
    GError* e = nullptr;
    GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &e));
    GErrorPtr error(e);
    auto w = owner->lock();
    if (w && w->events_.delivered()) w->schedule_events(w->events_.wait(EventOutbox::clock::now()));
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    // Cleared before forget, so whatever runs from there on already sees a closed window.
    w->alive_ = false;
    auto keep = w->shared_from_this();  // the map's reference goes below
    w->app_.forget(w->cfg_.label);
}

// TRUE means the decision was made here, FALSE leaves it to WebKit's default, which for a
// navigation is to go ahead.
gboolean GtkWindowImpl::on_decide(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                  gpointer self) {
    auto* w = static_cast<GtkWindowImpl*>(self);
    // This has to come before the cast below: a response decision is a different type and carries
    // no navigation action.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* u = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = u ? u : "";
    if (w->bridge_) {
        bool ours = is_app_url(uri) || uri == "about:blank" || uri == "about:srcdoc";
        // A new-window request for one of our own pages falls through: it is ignored, and being
        // ours it is not sent to the browser either.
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

// The answer may come after this returns, so `resolve` shares ownership of the reply and the
// script context. It goes through after_events, which puts the answer behind events already queued
// and runs the WebKit calls on the main thread. The window is checked twice because it may close
// in between.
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
            GObjectPtr<JSCValue> v(jsc_value_new_string(jsctx->get(), text.c_str()));
            webkit_script_message_reply_return_value(rr->p, v.get());
        });
    };
    if (!w) return TRUE;
    // A message that is not a string becomes empty text and is still passed on, leaving the
    // verdict to handle_message.
    GFreeString s(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    std::string text = s.p ? s.p : "";
    // An exception must not unwind through the C frames that emitted the signal; turned into an
    // error answer, it also settles the page's waiting promise.
    try {
        w->app_.handle_message(w, text, resolve);
    } catch (const std::exception& e) {
        resolve(vk::ipc::err(std::string("internal error: ") + e.what()));
    }
    return TRUE;
}

}  // namespace desktop::gtk
