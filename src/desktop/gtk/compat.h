// WebKitGTK and GTK quirks kept in one place.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/handle.h"
#include "platform/glib_handle.h"

// The ayatana indicator headers still use the deprecated GtkStatusIcon fallback
// declarations; they would drown the build in deprecation warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libayatana-appindicator/app-indicator.h>
#pragma GCC diagnostic pop

namespace desktop::gtk {

// GTK 3 has no "hidden title bar" window style. A custom title bar widget of zero height switches the
// window to client-side decorations: the system title bar goes, the frame's resize edges stay, and the
// page's own 40 px title area (which calls begin_move_drag) takes its place, with the window's buttons
// laid over its top-left corner (window_buttons.h).
inline void use_page_title_area(GtkWindow* w) {
    static GtkCssProvider* css = [] {
        GtkCssProvider* p = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            p,
            ".vk-no-titlebar { min-height: 0; padding: 0; margin: 0; border: 0; background: none; box-shadow: none; }",
            -1, nullptr);
        return p;
    }();
    GtkWidget* bar = gtk_event_box_new();
    GtkStyleContext* sc = gtk_widget_get_style_context(bar);
    gtk_style_context_add_class(sc, "vk-no-titlebar");
    gtk_style_context_add_provider(sc, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_widget_set_size_request(bar, -1, 0);
    gtk_widget_show(bar);
    gtk_window_set_titlebar(w, bar);
}

using platform::GErrorPtr;
using platform::GObjectPtr;

struct GFreeString {
    char* p;
    explicit GFreeString(char* v) : p(v) {}
    ~GFreeString() { g_free(p); }
    GFreeString(const GFreeString&) = delete;
    GFreeString& operator=(const GFreeString&) = delete;
};

// Reply objects of script messages are reference-counted boxed types, not GObjects.
struct ReplyRef {
    WebKitScriptMessageReply* p;
    explicit ReplyRef(WebKitScriptMessageReply* r) : p(webkit_script_message_reply_ref(r)) {}
    ~ReplyRef() { webkit_script_message_reply_unref(p); }
    ReplyRef(const ReplyRef&) = delete;
    ReplyRef& operator=(const ReplyRef&) = delete;
};

}  // namespace desktop::gtk
