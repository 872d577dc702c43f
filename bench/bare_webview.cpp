// The baseline: a bare WebKitGTK window loading the same page from a custom scheme,
// with the smallest bridge that answers the page's calls, reporting the same moments as
// the application. Every call is answered with null, all a bridge that knows nothing can say:
// the page stays on its home page as in a fresh application. (Any other answer is a risk: a
// string taken for "the tool is deployed" sends the page to the dashboard, and the frame timed
// is then the dashboard's error screen, not the home page.)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_clock.h"
#include "main_loop_watch.h"
#include "platform/system.h"

namespace {

std::string g_root;
bool g_reported = false;
MainLoopWatch g_watch;

// The platform's floor: a page of one element, no script of its own, reporting the same moment.
const char* kOneElementPage = "<!doctype html><html><body><div id=\"root\"><p>.</p></div></body></html>";
// The floor for a page at rest whose marquee lights one mark every 0.6 s: two arrows, one of them lit,
// the light moving to the other at each tick. What one such frame costs the platform, drawn as ours.
const char* kMarqueePage = R"HTML(<!doctype html><html><head><style>
b { color: #c8c8c8; font-weight: normal } b[data-lit] { color: #2563eb; font-weight: 600 }
</style></head><body><div id="root"><p><b data-lit>&rarr;</b> <b>&rarr;</b></p></div><script>
const marks = document.querySelectorAll('b');
let tick = 0;
setInterval(() => { marks[tick % 2].removeAttribute('data-lit'); marks[++tick % 2].setAttribute('data-lit', ''); }, 600);
</script></body></html>)HTML";
const char* g_page = kOneElementPage;

const char* kScript = R"JS(window.__VK_IPC__ = {
  invoke: (cmd, args) => window.webkit.messageHandlers.vk.postMessage(JSON.stringify({ cmd, args }))
    .then((t) => { const a = JSON.parse(t); if (a.ok) return a.value; throw a.value; }),
  listen: () => Promise.resolve(() => {}),
  emit: () => Promise.resolve(null),
};)JS";

const char* mime_of(const std::string& p) {
    auto ends = [&](const char* s) {
        return p.size() >= strlen(s) && p.compare(p.size() - strlen(s), strlen(s), s) == 0;
    };
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    return "text/html";
}

// "first_paint_route <hash>" from the report's JSON text, for the bench to check.
void print_first_paint_route(const char* text) {
    const char* key = std::strstr(text, "\"route\":\"");
    std::string route;
    if (key)
        for (const char* c = key + 9; *c && *c != '"'; ++c) route += *c;
    std::printf("first_paint_route %s\n", route.c_str());
    std::fflush(stdout);
}

void on_scheme(WebKitURISchemeRequest* req, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(req);
    if (path.empty() || path == "/") path = "/index.html";
    if (g_root.empty()) {
        GInputStream* s = g_memory_input_stream_new_from_data(g_page, -1, nullptr);
        webkit_uri_scheme_request_finish(req, s, static_cast<gint64>(strlen(g_page)), "text/html");
        g_object_unref(s);
        return;
    }
    std::ifstream in(g_root + path, std::ios::binary);
    if (!in) {
        in = std::ifstream(g_root + "/index.html", std::ios::binary);
        path = "/index.html";
    }
    auto* data = new std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    GBytes* b = g_bytes_new_with_free_func(
        data->data(), data->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, data);
    GInputStream* s = g_memory_input_stream_new_from_bytes(b);
    webkit_uri_scheme_request_finish(req, s, static_cast<gint64>(g_bytes_get_size(b)), mime_of(path));
    g_object_unref(s);
    g_bytes_unref(b);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* reply, gpointer) {
    if (!g_reported) {
        g_reported = true;
        std::printf("first_ipc %lld\n", static_cast<long long>(bench_now_ns()));
        std::fflush(stdout);
    }
    char* text = jsc_value_to_string(v);
    if (text && std::strstr(text, "\"bench_first_paint\"")) {
        const std::int64_t at = bench_now_ns();
        std::printf("first_paint %lld\n", static_cast<long long>(at));
        std::fflush(stdout);
        g_watch.first_paint(at);
        print_first_paint_route(text);
    }
    g_free(text);
    JSCValue* r = jsc_value_new_string(jsc_value_get_context(v), R"({"ok":true,"value":null})");
    webkit_script_message_reply_return_value(reply, r);
    g_object_unref(r);
    return TRUE;
}

}  // namespace

// bench-bare-webview DIST   shows DIST/index.html;   bench-bare-webview --one-element   the floor page;
// bench-bare-webview --marquee   the floor page with a mark whose light moves every 0.6 s.
int main(int argc, char** argv) {
    // The engine tuned as the application tunes it (desktop/gtk/workarounds.h), so that the floor
    // is the platform's and not a setting's.
    ::setenv("JSC_numberOfGCMarkers", "1", 0);
    ::setenv("Malloc", "1", 0);
    ::setenv("JSC_useDFGJIT", "false", 0);
    g_watch.start();
    gtk_init(&argc, &argv);
    g_root = argc > 1 ? argv[1] : "ui/dist";
    if (g_root == "--marquee") g_page = kMarqueePage;
    if (g_root == "--one-element" || g_root == "--marquee") g_root.clear();
    WebKitWebContext* ctx = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(ctx, "bench", on_scheme, nullptr, nullptr);
    auto* sm = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sm, "bench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "bench");
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "vk", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::vk", G_CALLBACK(on_message), nullptr);
    WebKitUserScript* us = webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    WebKitUserScript* paint = webkit_user_script_new(kFirstPaintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, paint);
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
    // Drawn as the application draws on this machine, so that the comparison is of start-up work,
    // not of how WebKit draws.
    if (!platform::graphics_hardware_available())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 908, 688);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "bench://localhost/index.html");
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
