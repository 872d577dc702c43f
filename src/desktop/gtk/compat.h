// WebKitGTK and GTK quirks kept in one place.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// The ayatana indicator headers still use the deprecated GtkStatusIcon fallback
// declarations; they would drown the build in deprecation warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libayatana-appindicator/app-indicator.h>
#pragma GCC diagnostic pop

namespace desktop::gtk {

// GObject references owned by RAII.
template <class T>
struct GObjectPtr {
    T* p = nullptr;
    GObjectPtr() = default;
    explicit GObjectPtr(T* v) : p(v) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& o) noexcept : p(o.p) { o.p = nullptr; }
    ~GObjectPtr() {
        if (p) g_object_unref(p);
    }
    T* get() const { return p; }
};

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
