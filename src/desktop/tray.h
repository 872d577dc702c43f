// The tray's menu items as managed state, so the front end can retitle them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace desktop {

class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual std::string id() const = 0;
    virtual std::string text() const = 0;
    // Thread-safe: posted to the main thread by the GTK implementation.
    virtual vk::status set_text(const std::string& text) = 0;
};

struct TrayMenuItems {
    std::shared_ptr<MenuItem> show;
    std::shared_ptr<MenuItem> check_update;
    std::shared_ptr<MenuItem> quit;
};

}  // namespace desktop

namespace desktop {

enum class TrayIconEvent { click, double_click, enter, move, leave };

// One entry of the tray menu: an item, or a separator when item is null.
struct TrayEntry {
    std::shared_ptr<MenuItem> item;
};

struct TraySpec {
    std::string tooltip;
    std::string icon_png;  // the default window icon
    std::vector<TrayEntry> menu;
    std::function<void(const std::string& item_id)> on_menu;  // main thread
    std::function<void(TrayIconEvent)> on_icon;               // main thread
};

// Where the tray comes from: the GTK layer, or a recording fake in tests.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual vk::result<std::shared_ptr<MenuItem>> create_item(const std::string& id, const std::string& text) = 0;
    virtual vk::status create_tray(TraySpec spec) = 0;
};

}  // namespace desktop
