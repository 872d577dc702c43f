#include "desktop/gtk/scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "core/runtime.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/window_config.h"

namespace desktop::gtk {

namespace {

using BytesPtr = vk::unique_handle<GBytes, g_bytes_unref>;

void finish_scheme_request(WebKitURISchemeRequest* req, vk::result<ServedAsset> r) {
    if (!r) {
        GErrorPtr e(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", r.error().c_str()));
        webkit_uri_scheme_request_finish_error(req, e.get());
        return;
    }
    auto* holder = new std::string(std::move(r->bytes));
    BytesPtr bytes(g_bytes_new_with_free_func(
        holder->data(), holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, holder));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> resp(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    bytes.reset();  // the stream holds its own
    webkit_uri_scheme_response_set_status(resp.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(resp.get(), r->mime.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Access-Control-Allow-Origin", kAppOrigin);
    soup_message_headers_append(h, "Content-Type", r->mime.c_str());
    webkit_uri_scheme_response_set_http_headers(resp.get(), h);
    webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

// The page's files are Brotli streams: each is decoded on a worker (the first script takes
// milliseconds, and right after the first frame the page asks for all its other parts at
// once) and the request is answered back on the main thread.
void on_scheme(WebKitURISchemeRequest* req, gpointer assets) {
    const auto* table = static_cast<const AssetTable*>(assets);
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

}  // namespace

void register_app_scheme(WebKitWebContext* ctx, const AssetTable* assets) {
    webkit_web_context_register_uri_scheme(ctx, kAppScheme, &on_scheme, const_cast<AssetTable*>(assets), nullptr);
    auto* sm = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sm, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kAppScheme);
}

}  // namespace desktop::gtk
