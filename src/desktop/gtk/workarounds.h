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

// No optimising compiler for the pages' scripts. A page at rest runs the same few render paths now
// and then (the monitor page's reading every 3 s), and each path that turns hot is compiled again by
// the engine's optimising tiers on a JIT worker, which maps fresh executable memory each time and
// so makes every processor the process ran on drop its mappings: on the monitor page that was a
// quarter of the web process's time at rest (1.1 to 1.2 % of a core with it, 0.8 to 0.9 % without;
// bench/idle_bench.mjs). Our pages gain nothing measurable from it: the flood of 100,000 deploy
// lines arrives in the same 4.5 s and a click during it paints as soon (bench/deploy_flood_bench.mjs).
// The first tiers (the interpreter and the baseline compiler) stay. Set before any thread starts (the
// web processes inherit the environment); a value the user set stays. Goes when the optimising
// tiers stop compiling at rest, or a page heavy enough to need them comes.
inline void baseline_jit_for_web_processes() { ::setenv("JSC_useDFGJIT", "false", 0); }

// The C library's allocator for the processes that show our own pages. The engine's own allocator
// hands freed memory back a page at a time from a scavenger thread, and every hand-back makes each
// processor the process ran on drop its mappings: at rest that was a third of a page's processor
// time (the deploy wizard's marquee 1.2 % of a core with it, 0.8 % without; bench/idle_bench.mjs).
// `Malloc` makes the engine use the C library's allocator instead, in this process and in every web
// process it starts. That allocator keeps what a page frees until asked to give it back, so this is
// only done when the part of the application that asks from inside each web process is there
// (`page_process_dir`, page_process.cpp). What it gives up is the engine's hardening of its heap
// (objects kept apart by type, arrays in a cage), which guards a process against a hostile page: our
// own pages need none, a page from outside does. So a window that may show outside pages calls
// `engine_allocator_from_now_on` before its view is made, and every web process started after that
// keeps the engine's allocator (`WebKitMallocForceEnabled`, which outranks `Malloc`); the ones
// already running keep theirs. Both are set here, before any thread starts, so that the later change
// only replaces the value of a variable that exists: the C library swaps that one pointer in place,
// which a thread reading the environment at the same time survives, where adding a variable could
// move the whole table under it. A value the user set stays. Goes when the engine's allocator hands
// memory back in larger pieces, or lets an application choose per process.
inline void system_allocator_for_own_pages() {
    ::setenv("Malloc", "1", 0);
    ::setenv("WebKitMallocForceEnabled", "0", 0);
}
// Without the variable the C library's allocator was never chosen here (the module is missing), and
// adding it now, with threads running, is what must not happen.
inline void engine_allocator_from_now_on() {
    if (::getenv("WebKitMallocForceEnabled") != nullptr) ::setenv("WebKitMallocForceEnabled", "1", 1);
}

// The directory of the part of the application that WebKit loads into each web process
// (page_process.cpp), for `webkit_web_context_set_web_extensions_directory`; empty when it is missing.
std::filesystem::path page_process_dir();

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
