/*
 * Decides which window may call which command. The fixed capability lists are turned round into a
 * map from command to grants, plus a separate list of windows that hold every application command.
 * A check looks in the map first and in that list second, and refuses whatever neither covers. The
 * lists and the application's table are built on first use and then shared by later callers.
 */
#include "desktop/grants.h"

#include <algorithm>

namespace desktop {

namespace {

// Builds the full name a page must send: plugin "window" and name "close" give
// "plugin:window.close". Check compares whole names, so a spelling that differs here grants
// nothing to the page.
std::vector<std::string> with_plugin(std::string_view plugin, std::initializer_list<std::string_view> names) {
    std::vector<std::string> out;
    for (auto n : names) out.push_back(std::string(kPluginPrefix) + std::string(plugin) + "." + std::string(n));
    return out;
}

// Taking a vector by value lets popup_commands pass a plain braced list as well as the result of
// with_plugin. Duplicates are not removed; a repeated name would only store a second equal grant.
void append(std::vector<std::string>& to, std::vector<std::string> more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Names framework commands only. The main window's application commands come from
// every_app_command in its capability, which does not reach names that start with "plugin:", so a
// framework command the page needs has to be added here.
std::vector<std::string> main_commands() {
    std::vector<std::string> c;
    append(c, with_plugin("app", {"bundle_type", "identifier", "name", "version", "framework_version",
                                  "register_listener", "remove_listener"}));
    append(c, with_plugin("autostart", {"enable", "disable", "is_enabled"}));
    append(c, with_plugin("dialog", {"ask", "confirm", "message", "open", "save"}));
    append(c, with_plugin("event", {"emit", "emit_to", "listen", "unlisten"}));
    append(c, with_plugin("image", {"new", "from_bytes", "from_path", "rgba", "size"}));
    append(c, with_plugin("log", {"log"}));
    append(c, with_plugin("menu", {"new",
                                   "create_default",
                                   "append",
                                   "prepend",
                                   "insert",
                                   "remove",
                                   "remove_at",
                                   "items",
                                   "get",
                                   "popup",
                                   "set_as_app_menu",
                                   "set_as_window_menu",
                                   "set_as_windows_menu",
                                   "set_as_help_menu",
                                   "text",
                                   "set_text",
                                   "is_enabled",
                                   "set_enabled",
                                   "is_checked",
                                   "set_checked",
                                   "set_accelerator",
                                   "set_icon"}));
    append(c, with_plugin("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                                   "resolve_directory"}));
    append(c, with_plugin("resources", {"close"}));
    append(c, with_plugin("shell", {"open"}));
    append(c, with_plugin("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                                   "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                                   "set_visible"}));
    append(c, with_plugin("webview", {"create_webview_window", "get_all_webviews", "toggle_devtools",
                                      "webview_position", "webview_size"}));
    // A window command left out of this list is refused even to the main window;
    // "plugin:window.destroy" is one such name.
    append(c, with_plugin("window", {"available_monitors",
                                     "current_monitor",
                                     "primary_monitor",
                                     "monitor_from_point",
                                     "scale_factor",
                                     "cursor_position",
                                     "get_all_windows",
                                     "hide",
                                     "show",
                                     "close",
                                     "maximize",
                                     "minimize",
                                     "unmaximize",
                                     "toggle_maximize",
                                     "inner_position",
                                     "outer_position",
                                     "inner_size",
                                     "outer_size",
                                     "title",
                                     "theme",
                                     "is_always_on_top",
                                     "is_closable",
                                     "is_decorated",
                                     "is_enabled",
                                     "is_focused",
                                     "is_fullscreen",
                                     "is_maximizable",
                                     "is_maximized",
                                     "is_minimizable",
                                     "is_minimized",
                                     "is_resizable",
                                     "is_visible",
                                     "set_focus",
                                     "set_title",
                                     "start_dragging",
                                     "start_resize_dragging"}));
    return c;
}

// The popup's capability leaves every_app_command false, so this list is the whole of what that
// window may call. An application command its page starts to use must be named here, without a
// prefix.
std::vector<std::string> popup_commands() {
    std::vector<std::string> c;
    // The version fills the click address's {version}; the rest of the application's facts stay refused.
    append(c, with_plugin("app", {"version"}));
    // Unlike the main window, the popup gets neither emit_to nor unlisten. The bridge script's own
    // unlisten still works there, since it only edits a map inside the page and sends no command.
    append(c, with_plugin("event", {"emit", "listen"}));
    append(c, with_plugin("shell", {"open"}));
    append(c, with_plugin("window", {"close", "current_monitor", "start_dragging"}));
    // What the popup page asks of the application: the developer-tools switch every page reads
    // at load, and the values its click address is filled with. Nothing that changes anything.
    append(c, {"is_devtools_enabled", "get_cached_pcid", "generate_pcid", "get_union_id_cmd", "detect_platform"});
    return c;
}

}  // namespace

// The returned span points into a function static that is built once and not changed afterwards,
// so callers may keep it. In the first entry the last "true" is every_app_command; the second
// entry omits it and gets the default, false. Both are local, which limits them to pages of the
// embedded front end.
std::span<const Capability> app_capabilities() {
    static const std::vector<Capability> caps = {
        {"main-capability", "main", true, main_commands(), true},
        {"popup-capability", "popup-window", true, popup_commands()},
    };
    return caps;
}

// Labels and names are copied, so the capabilities need to live only as long as this constructor
// runs. A command named by both windows collects two grants: "plugin:shell.open" ends up with one
// for "main" and one for "popup-window".
GrantTable::GrantTable(std::span<const Capability> capabilities) {
    for (const auto& cap : capabilities) {
        for (const auto& cmd : cap.commands) grants_[cmd].push_back({cap.window, cap.local});
        if (cap.every_app_command) every_app_command_.push_back({cap.window, cap.local});
    }
}

vk::status GrantTable::check(std::string_view command, std::string_view window, bool local_page) const {
    // A grant fits when its label equals the window's exactly and, if it is a local one, the page
    // is local too. A foreign page loaded in the main window therefore fails every local grant.
    auto fits = [&](const Grant& g) { return g.window == window && (local_page || !g.local); };
    auto it = grants_.find(command);
    if (it != grants_.end() && std::any_of(it->second.begin(), it->second.end(), fits)) return {};
    // Reached also when the command is in the map but for another window. "get_union_id_cmd" is
    // named for the popup only, so a call from "main" finds no fitting grant above and passes
    // here. Framework names are kept out, so one that is not listed stays refused. Whether an
    // application command of that name exists is not looked at.
    if (!is_framework_command(command) && std::any_of(every_app_command_.begin(), every_app_command_.end(), fits))
        return {};
    return vk::fail(std::string(command) + " not allowed on window \"" + std::string(window) +
                    "\", no capability grants it");
}

// Each command appears once, in the map's name order, however many grants it has for the window.
// The local flag is not considered, so a name listed here can still be refused to a foreign page.
std::vector<std::string> GrantTable::allowed(std::string_view window) const {
    std::vector<std::string> out;
    for (const auto& [cmd, gs] : grants_)
        if (std::any_of(gs.begin(), gs.end(), [&](const Grant& g) { return g.window == window; })) out.push_back(cmd);
    return out;
}

const GrantTable& GrantTable::app() {
    static const GrantTable t(app_capabilities());
    return t;
}

}  // namespace desktop
