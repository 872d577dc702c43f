/*
 * Collects tasks under a mutex and runs them in batches from a GLib idle source.
 */
#include "desktop/gtk/main_thread.h"

namespace desktop::gtk {

MainThread& MainThread::instance() {
    static MainThread m;
    return m;
}

void MainThread::post(std::function<void()> task) {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(task));
    if (!scheduled_) {
        scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainThread::drain, this, nullptr);
    }
}

gboolean MainThread::drain(gpointer self) {
    auto* m = static_cast<MainThread*>(self);
    std::deque<std::function<void()>> batch;
    {
        // Tasks run after the lock is released, so they may post again; with the flag already
        // cleared, such a post schedules a new drain.
        std::lock_guard lk(m->mu_);
        batch.swap(m->queue_);
        m->scheduled_ = false;
    }
    for (auto& t : batch) {
        try {
            t();
        } catch (...) {
            // No exception may unwind into the toolkit's loop.
        }
    }
    return G_SOURCE_REMOVE;
}

}  // namespace desktop::gtk
