/*
 * Adapts drawing, web process loading and the tray to what the machine offers. The functions share
 * no state; a missing module or bus is reported as an empty path or a null pointer, so callers
 * have to check before using the result.
 */
#include "desktop/gtk/workarounds.h"

#include "core/logging.h"
#include "platform/system.h"

namespace desktop::gtk::workaround {

void draw_without_compositing_when_no_gpu(WebKitWebView* view) {
    // With graphics hardware present the policy is left as WebKit set it.
    if (!platform::graphics_hardware_available())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

std::filesystem::path page_process_dir() {
    std::filesystem::path dir = VK_PAGE_PROCESS_DIR;
    std::error_code ec;
    // The file itself is tested, so a directory without it counts as missing; the error_code
    // overload makes a failed lookup false instead of throwing.
    return std::filesystem::is_regular_file(dir / VK_PAGE_PROCESS_FILE, ec) ? dir : std::filesystem::path();
}

GDBusConnection* session_bus_for_tray() {
    if (!platform::session_bus_configured()) return nullptr;
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (GErrorPtr error(raw); error)
        vk::log::get("vostrelk_app_lib::desktop")->warn("[tray] the session bus cannot be reached: {}", error->message);
    return bus;
}

namespace {

void pop_up(GtkStatusIcon* icon, GtkMenu* menu, guint button, guint32 time) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

GtkStatusIcon* x_tray_status_icon(const std::filesystem::path& png, const std::string& tooltip, GtkMenu* menu) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* icon = gtk_status_icon_new_from_file(png.c_str());
    gtk_status_icon_set_name(icon, "vostrelk-tool");
    gtk_status_icon_set_title(icon, tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    auto on_click = +[](GtkStatusIcon* i, gpointer m) { pop_up(i, GTK_MENU(m), 1, gtk_get_current_event_time()); };
    auto on_right_click =
        +[](GtkStatusIcon* i, guint button, guint time, gpointer m) { pop_up(i, GTK_MENU(m), button, time); };
    // "activate" carries neither button nor time, so its handler supplies button 1 and the current
    // event's time; "popup-menu" passes both along.
    g_signal_connect(icon, "activate", G_CALLBACK(on_click), menu);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(on_right_click), menu);
    return icon;
}

}  // namespace desktop::gtk::workaround
