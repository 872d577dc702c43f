#include "desktop/gtk/window_buttons.h"

#include <array>
#include <cmath>

namespace desktop::gtk {

namespace {

enum class Kind { close, minimize, maximize };

// Small round buttons in the place and size users know from windows whose page runs under the title
// bar. The page may be light or dark and GTK does not know which, so they stay in neutral greys that
// read on both; the glyphs show while the pointer is over the group.
constexpr int kHit = 16;        // each button's square that takes the clicks
constexpr double kRadius = 6;   // the circle drawn in it
constexpr int kPitch = 20;      // from one button's centre to the next
constexpr int kFirstLeft = 12;  // left edge of the first button's square

struct Buttons {
    GtkWindow* win = nullptr;
    std::array<GtkWidget*, 3> widgets{};
    bool hover = false;
    int pressed = -1;
    gulong state_handler = 0;

    // The circles' corners show the page: redrawing the buttons alone would paint them over the
    // window's background instead, so the page under them is drawn again too.
    void redraw() {
        if (GtkWidget* overlay = gtk_widget_get_parent(widgets[0])) gtk_widget_queue_draw(overlay);
    }
};

struct Target {
    Buttons* group;
    Kind kind;
    int index;
};

void press(GtkWindow* win, Kind kind) {
    switch (kind) {
        case Kind::close:
            // The same road as the window manager's close request, so close-to-tray and the exit
            // sequence cannot tell the two apart.
            gtk_window_close(win);
            break;
        case Kind::minimize:
            gtk_window_iconify(win);
            break;
        case Kind::maximize:
            if (gtk_window_is_maximized(win))
                gtk_window_unmaximize(win);
            else
                gtk_window_maximize(win);
            break;
    }
}

void draw_glyph(cairo_t* cr, Kind kind, bool maximized, double cx, double cy) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_set_line_width(cr, 1.3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    switch (kind) {
        case Kind::close:
            cairo_move_to(cr, cx - 2.4, cy - 2.4);
            cairo_line_to(cr, cx + 2.4, cy + 2.4);
            cairo_move_to(cr, cx + 2.4, cy - 2.4);
            cairo_line_to(cr, cx - 2.4, cy + 2.4);
            cairo_stroke(cr);
            break;
        case Kind::minimize:
            cairo_move_to(cr, cx - 3, cy);
            cairo_line_to(cr, cx + 3, cy);
            cairo_stroke(cr);
            break;
        case Kind::maximize: {
            // Two corners pointing out (grow) or in (back to the earlier size).
            const double s = maximized ? -1 : 1;
            for (double d : {1.0, -1.0}) {
                const double ox = cx + d * (maximized ? 0.6 : 3.3), oy = cy - d * (maximized ? 0.6 : 3.3);
                cairo_move_to(cr, ox, oy);
                cairo_line_to(cr, ox - d * s * 3.6, oy);
                cairo_line_to(cr, ox, oy + d * s * 3.6);
                cairo_close_path(cr);
            }
            cairo_fill(cr);
            break;
        }
    }
}

gboolean on_draw(GtkWidget* w, cairo_t* cr, gpointer p) {
    auto* t = static_cast<Target*>(p);
    const double cx = gtk_widget_get_allocated_width(w) / 2.0, cy = gtk_widget_get_allocated_height(w) / 2.0;
    const bool down = t->group->pressed == t->index;
    const double grey = down ? 0.32 : t->group->hover ? 0.44 : 0.5;
    const double alpha = down ? 0.95 : t->group->hover ? 0.85 : 0.45;
    cairo_arc(cr, cx, cy, kRadius, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, grey, grey, grey, alpha);
    cairo_fill(cr);
    if (t->group->hover) draw_glyph(cr, t->kind, gtk_window_is_maximized(t->group->win), cx, cy);
    return TRUE;
}

gboolean on_crossing(GtkWidget*, GdkEventCrossing* e, gpointer p) {
    auto* g = static_cast<Target*>(p)->group;
    g->hover = e->type == GDK_ENTER_NOTIFY;
    g->redraw();
    return FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer p) {
    auto* t = static_cast<Target*>(p);
    if (e->button != GDK_BUTTON_PRIMARY || e->type != GDK_BUTTON_PRESS) return TRUE;
    t->group->pressed = t->index;
    t->group->redraw();
    return TRUE;
}

gboolean on_button_release(GtkWidget* w, GdkEventButton* e, gpointer p) {
    auto* t = static_cast<Target*>(p);
    if (e->button != GDK_BUTTON_PRIMARY) return TRUE;
    const bool was_down = t->group->pressed == t->index;
    t->group->pressed = -1;
    t->group->redraw();
    // Like any button: letting go outside it takes the press back.
    const bool inside =
        e->x >= 0 && e->y >= 0 && e->x < gtk_widget_get_allocated_width(w) && e->y < gtk_widget_get_allocated_height(w);
    if (was_down && inside) press(t->group->win, t->kind);
    return TRUE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer p) {
    if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) static_cast<Buttons*>(p)->redraw();
    return FALSE;
}

}  // namespace

GtkWidget* with_window_buttons(GtkWindow* win, GtkWidget* content, int title_height) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), content);
    auto* group = new Buttons{};
    group->win = win;
    constexpr std::array<std::pair<Kind, const char*>, 3> kinds{
        {{Kind::close, "关闭"}, {Kind::minimize, "最小化"}, {Kind::maximize, "最大化"}}};
    for (int i = 0; i < 3; ++i) {
        GtkWidget* b = gtk_drawing_area_new();
        gtk_widget_set_size_request(b, kHit, kHit);
        gtk_widget_set_halign(b, GTK_ALIGN_START);
        gtk_widget_set_valign(b, GTK_ALIGN_START);
        gtk_widget_set_margin_start(b, kFirstLeft + i * kPitch);
        gtk_widget_set_margin_top(b, (title_height - kHit) / 2);
        gtk_widget_add_events(
            b, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
        atk_object_set_name(gtk_widget_get_accessible(b), kinds[i].second);
        auto* t = new Target{group, kinds[i].first, i};
        g_signal_connect_data(
            b, "draw", G_CALLBACK(on_draw), t, [](gpointer p, GClosure*) { delete static_cast<Target*>(p); },
            GConnectFlags(0));
        g_signal_connect(b, "enter-notify-event", G_CALLBACK(on_crossing), t);
        g_signal_connect(b, "leave-notify-event", G_CALLBACK(on_crossing), t);
        g_signal_connect(b, "button-press-event", G_CALLBACK(on_button_press), t);
        g_signal_connect(b, "button-release-event", G_CALLBACK(on_button_release), t);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), b);
        group->widgets[i] = b;
    }
    group->state_handler = g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), group);
    // The buttons go with the overlay, which goes before the window it sits in.
    g_signal_connect(overlay, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                         auto* g = static_cast<Buttons*>(p);
                         if (g->state_handler) g_signal_handler_disconnect(g->win, g->state_handler);
                         g->state_handler = 0;
                     }),
                     group);
    g_object_set_data_full(G_OBJECT(overlay), "vk-window-buttons", group,
                           [](gpointer p) { delete static_cast<Buttons*>(p); });
    return overlay;
}

}  // namespace desktop::gtk
