// The close, minimize and maximize buttons of a window whose page draws its own title area.
#pragma once

#include <gtk/gtk.h>

namespace desktop::gtk {

// Wraps `content` in an overlay that holds three round buttons at its top-left corner, vertically
// centred in a title area `title_height` pixels tall, and returns the overlay to put into `win`.
// Close asks the window to close exactly as the window manager's close request does; minimize
// iconifies; maximize toggles between maximized and the earlier size.
GtkWidget* with_window_buttons(GtkWindow* win, GtkWidget* content, int title_height);

}  // namespace desktop::gtk
