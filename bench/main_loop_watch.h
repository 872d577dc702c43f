// The longest time the main loop went without running, from its first turn to the first painted
// frame plus one second: a GLib timeout beats every few milliseconds and the widest gap between
// two beats is the stall (a gap of one beat, 4 ms, is a loop that never stopped). Printed once as
// "max_stall <ms>", with "loop_start <ms>": from start to the loop's first turn, the toolkit's and
// the web view's own set-up, which no loop can run through.
#pragma once

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "bench_clock.h"

class MainLoopWatch {
public:
    // Call first thing in main, on the thread that will run the main loop.
    void start() {
        start_ = bench_now_ns();
        g_timeout_add(kBeatMs, &MainLoopWatch::beat, this);
    }
    // Any thread; the watch ends one second after it.
    void first_paint(std::int64_t at) {
        std::int64_t none = 0;
        painted_.compare_exchange_strong(none, at);
    }

private:
    static constexpr guint kBeatMs = 4;
    static gboolean beat(gpointer self) {
        auto* w = static_cast<MainLoopWatch*>(self);
        const std::int64_t now = bench_now_ns();
        if (w->last_ == 0)
            w->first_ = now;
        else if (now - w->last_ > w->widest_) {
            w->widest_ = now - w->last_;
            w->widest_at_ = w->last_;
        }
        w->last_ = now;
        const std::int64_t painted = w->painted_.load();
        if (painted == 0 || now < painted + 1'000'000'000LL) return G_SOURCE_CONTINUE;
        // Where the widest gap began, from start and on the monotonic clock, to find it in a trace.
        std::printf("loop_start %.1f\nstall_at %.1f %lld\nmax_stall %.1f\n", (w->first_ - w->start_) / 1e6,
                    (w->widest_at_ - w->start_) / 1e6, static_cast<long long>(w->widest_at_), w->widest_ / 1e6);
        std::fflush(stdout);
        return G_SOURCE_REMOVE;
    }
    std::int64_t start_ = 0;
    std::int64_t first_ = 0;
    std::int64_t last_ = 0;
    std::int64_t widest_ = 0;
    std::int64_t widest_at_ = 0;
    std::atomic<std::int64_t> painted_{0};
};
