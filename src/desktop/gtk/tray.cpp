/*
 * Builds the tray's menu on the main thread, then its icon in a second stage. A worker writes the
 * image and gets the session bus, and the main thread then shows an indicator, or a status icon
 * when there is no bus. Both use the same menu, and activating an item ends in the callback kept
 * in `spec_`.
 */
#include "desktop/gtk/tray.h"

#include "core/fsutil.h"
#include "core/logging.h"
#include "core/runtime.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/workarounds.h"
#include "platform/system.h"

namespace desktop::gtk {

namespace {

auto tlog() { return vk::log::get("vostrelk_app_lib::desktop"); }

}  // namespace

// The item is made floating; sinking that reference makes it the item's own, so the menu it is put
// in does not take it over and the item outlives any menu.
GtkMenuItemImpl::GtkMenuItemImpl(std::string id, std::string text)
    : id_(std::move(id)),
      text_(std::move(text)),
      widget_(GTK_WIDGET(g_object_ref_sink(gtk_menu_item_new_with_label(text_.c_str())))) {}

std::string GtkMenuItemImpl::text() const {
    std::lock_guard lk(mu_);
    return text_;
}

vk::status GtkMenuItemImpl::set_text(const std::string& t) {
    {
        std::lock_guard lk(mu_);
        text_ = t;
    }
    // The lock is released first: held across this wait, it would deadlock with a main thread
    // blocked in text().
    MainThread::instance().call([this, t] { gtk_menu_item_set_label(GTK_MENU_ITEM(widget_.get()), t.c_str()); });
    return {};
}

vk::result<std::shared_ptr<MenuItem>> GtkTray::create_item(const std::string& id, const std::string& text) {
    // Capturing by reference works because call() returns only after the task has run. It also
    // keeps `items_` on the main thread.
    return MainThread::instance().call([&]() -> vk::result<std::shared_ptr<MenuItem>> {
        auto item = std::make_shared<GtkMenuItemImpl>(id, text);
        items_.push_back(item);
        return std::shared_ptr<MenuItem>(item);
    });
}

vk::status GtkTray::create_tray(TraySpec spec) {
    return MainThread::instance().call([&]() -> vk::status {
        // Kept as a member because later activations need its callback and show_icon its tooltip.
        spec_ = std::move(spec);
        menu_ = gtk_menu_new();
        for (const auto& e : spec_.menu) {
            // An entry without an item stands for a separator.
            if (!e.item) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
                continue;
            }
            auto* item = dynamic_cast<GtkMenuItemImpl*>(e.item.get());
            if (!item) return vk::fail(std::string("tray menu item of another toolkit"));
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item->widget());
            // Each connection owns its MenuTarget; GLib runs the deleter when the handler is
            // disconnected, for instance when the widget is destroyed.
            g_signal_connect_data(
                item->widget(), "activate", G_CALLBACK(&GtkTray::on_menu_activate), new MenuTarget{this, item->id()},
                [](gpointer p, GClosure*) { delete static_cast<MenuTarget*>(p); }, GConnectFlags(0));
        }
        gtk_widget_show_all(menu_);
        // The icon's file is written (with an fsync) and the bus reached on a worker, never on the
        // window's thread while the page starts.
        const bool scheduled = vk::Runtime::instance().spawn([this, png = spec_.icon_png] {
            auto dir = platform::app_data_dir() / "tray";
            auto written = vk::fs::create_dirs(dir);
            if (written) written = vk::fs::write_atomic(dir / "vostrelk-tray.png", png);
            if (!written) return tlog()->warn("[tray] the tray icon cannot be shown: {}", written.error());
            GDBusConnection* bus = workaround::session_bus_for_tray();
            MainThread::instance().post([this, dir, bus] { show_icon(dir, bus); });
        });
        // Only the icon is lost here: the menu is built and the call still succeeds.
        if (!scheduled) tlog()->warn("[tray] the tray icon cannot be shown: every worker is busy");
        return {};
    });
}

// The id is not checked against the menu, and the callback runs even before a menu exists; the
// result tells only whether there is one.
bool GtkTray::choose(const std::string& id) {
    if (spec_.on_menu) spec_.on_menu(id);
    return menu_ != nullptr;
}

void GtkTray::on_menu_activate(GtkMenuItem*, gpointer p) {
    auto* t = static_cast<MenuTarget*>(p);
    if (t->tray->spec_.on_menu) t->tray->spec_.on_menu(t->id);
}

void GtkTray::show_icon(const std::filesystem::path& dir, GDBusConnection* bus) {
    // Takes over the reference to the bus, which then lives as long as the tray.
    session_bus_.reset(bus);
    if (!bus) {
        status_icon_ = workaround::x_tray_status_icon(dir / "vostrelk-tray.png", spec_.tooltip, GTK_MENU(menu_));
        return;
    }
    // The icon is looked up by name in `dir`, so "vostrelk-tray" must stay the stem of the file
    // the worker wrote, vostrelk-tray.png.
    indicator_ = app_indicator_new_with_path("vostrelk-tool", "vostrelk-tray",
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
    if (!indicator_) return tlog()->warn("[tray] the tray icon cannot be created");
    app_indicator_set_title(indicator_, spec_.tooltip.c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
}

}  // namespace desktop::gtk
