// Work posted to the GTK main thread from any thread, run in the order posted.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace desktop::gtk {

class MainThread {
public:
    static MainThread& instance();
    // Call once, on the thread that will run the loop.
    void bind() { id_ = std::this_thread::get_id(); }
    bool is_current() const { return std::this_thread::get_id() == id_; }

    // Queues the task; one idle source drains the queue, so tasks keep their order. Thread-safe.
    void post(std::function<void()> task);

    // Runs the task on the main thread and waits for its result (at once when already there).
    template <class F>
    auto call(F&& f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (is_current()) return f();
        auto p = std::make_shared<std::promise<R>>();
        auto fut = p->get_future();
        post([p, fn = std::forward<F>(f)]() mutable {
            if constexpr (std::is_void_v<R>) {
                fn();
                p->set_value();
            } else {
                p->set_value(fn());
            }
        });
        return fut.get();
    }

private:
    static gboolean drain(gpointer self);
    std::thread::id id_;
    std::mutex mu_;
    std::deque<std::function<void()>> queue_;
    bool scheduled_ = false;
};

}  // namespace desktop::gtk
