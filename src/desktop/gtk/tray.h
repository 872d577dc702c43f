// The tray: its menu items, its menu and its icon (the indicator, or the X tray's status icon).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/framework.h"
#include "desktop/gtk/compat.h"

namespace desktop::gtk {

class GtkMenuItemImpl : public MenuItem {
public:
    GtkMenuItemImpl(std::string id, std::string text);
    std::string id() const override { return id_; }
    std::string text() const override;
    vk::status set_text(const std::string& t) override;
    GtkWidget* widget() const { return widget_.get(); }

private:
    std::string id_;
    mutable std::mutex mu_;
    std::string text_;
    GObjectPtr<GtkWidget> widget_;
};

// Thread-safe: the work runs on the main thread.
class GtkTray : public TrayHost {
public:
    vk::result<std::shared_ptr<MenuItem>> create_item(const std::string& id, const std::string& text) override;
    vk::status create_tray(TraySpec spec) override;
    // Main thread: does what choosing the item in the menu does; false while there is no menu yet.
    bool choose(const std::string& id);

private:
    struct MenuTarget {
        GtkTray* tray;
        std::string id;
    };
    static void on_menu_activate(GtkMenuItem*, gpointer p);
    // Main thread, once the icon's file is written; bus is the session's, or null without one.
    void show_icon(const std::filesystem::path& dir, GDBusConnection* bus);

    std::vector<std::shared_ptr<GtkMenuItemImpl>> items_;
    TraySpec spec_;
    GtkWidget* menu_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    GtkStatusIcon* status_icon_ = nullptr;
    GObjectPtr<GDBusConnection> session_bus_;
};

}  // namespace desktop::gtk
