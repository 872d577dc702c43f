// The ways round this platform's limits, each in one place: why it exists and when it can go.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/gtk/compat.h"

namespace desktop::gtk::workaround {

// Drawing without a graphics processor. There OpenGL is the software renderer, and composited
// frames would go through it on every processor, even for the few texts an idle dashboard changes
// every five seconds; painting only the changed region on the main thread costs far less. Goes when
// WebKitGTK's own drawing without a graphics processor costs no more than this (bench/idle_bench.mjs
// on a machine without /dev/dri shows it).
void draw_without_compositing_when_no_gpu(WebKitWebView* view);

// One marker thread for the page's garbage collector. By default each collection in a web process
// wakes a marker for every processor, and the markers end again after a few idle seconds; a page at
// rest collects now and then, so each collection started and ended eight threads here, and ending
// a thread makes every processor the process ran on drop its mappings (two to three tenths of a
// point of a core at rest, bench/idle_bench.mjs). Our pages' heaps are a few megabytes: one marker
// collects them in no time. Set before any thread starts (the web processes inherit the
// environment); a value the user set stays. Goes when the engine keeps its markers or lets a
// process set their number another way.
inline void one_gc_marker_for_web_processes() { ::setenv("JSC_numberOfGCMarkers", "1", 0); }

// The tray without a session bus. With no bus configured, GLib's first user of the session bus runs
// `dbus-launch`, forking the whole application, on whatever thread asked: the indicator and its menu
// would do it three times on the window's thread while the page starts. So a worker reaches the bus,
// only when one is configured, and the indicator then finds GLib's shared connection at once. Null
// without one (the reason is logged). Goes when every session we run in has a bus, or GLib stops
// starting one on its own.
GDBusConnection* session_bus_for_tray();

// The X tray's status icon, for a session without a bus, where the indicator would end up with this
// icon anyway after its own failed attempts to start a bus. GtkStatusIcon is deprecated since
// GTK 3.14 and gone in GTK 4; it goes with the move to GTK 4, or once every desktop we support has
// an indicator host. Either click pops up `menu`, which must outlive the icon.
GtkStatusIcon* x_tray_status_icon(const std::filesystem::path& png, const std::string& tooltip, GtkMenu* menu);

}  // namespace desktop::gtk::workaround
