// What a window is made from: the start-up configuration and the run-time
// creations of later pages share this one record. No toolkit types.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// Pages of the embedded front end are served under this scheme; only they get the bridge.
inline constexpr const char* kAppScheme = "vostrelk";
inline constexpr const char* kAppOrigin = "vostrelk://localhost";

// True when the address is a page of our own scheme.
bool is_app_url(const std::string& url);
// A relative address ("index.html#/popup") becomes an address of our scheme; absolute ones stay.
std::string resolve_app_url(const std::string& url);

struct WindowConfig {
    std::string label;
    // Relative addresses are pages of the embedded front end.
    std::string url = "index.html";
    std::string title;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height;
    std::optional<double> x, y;  // logical pixels; absent: centred or the system's choice
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    // The page draws the title area itself: the window keeps its frame and resize edges but shows no
    // system title bar above the page.
    bool overlay_title_bar = false;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focus = true;
    bool visible = true;
    // Scripts run in the main frame of every page before the page's own.
    std::vector<std::string> init_scripts;
    // Asked for every main-frame navigation; false cancels it. Runs on the main thread.
    std::function<bool(const std::string& url)> on_navigation;
    // A private, non-persistent browsing data store that lives as long as the window.
    bool ephemeral = false;
};

struct Monitor {
    std::string name;
    int x = 0, y = 0;           // physical pixels
    int width = 0, height = 0;  // physical pixels
    double scale_factor = 1.0;
};

// Where a window is, in physical pixels: its content ("inner") and its frame with decorations ("outer").
struct WindowGeometry {
    int inner_x = 0, inner_y = 0, inner_width = 0, inner_height = 0;
    int outer_x = 0, outer_y = 0, outer_width = 0, outer_height = 0;
    double scale_factor = 1.0;
};

// What the window manager currently holds of a window.
struct WindowState {
    bool always_on_top = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool minimized = false;
    bool fullscreen = false;
};

}  // namespace desktop
