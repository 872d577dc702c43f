#include "core/runtime.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace vk {

namespace {
constexpr auto kIdleExit = std::chrono::seconds(30);
}

struct Runtime::Impl {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    int idle = 0;
    int busy = 0;
    int workers = 0;

    // The timers: one thread sleeps until the earliest is due and hands it to a worker.
    std::mutex timer_mu;
    std::condition_variable timer_cv;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers;
    bool timer_thread = false;

    void worker() {
        std::unique_lock lk(mu);
        for (;;) {
            while (queue.empty()) {
                ++idle;
                bool woke = cv.wait_for(lk, kIdleExit, [&] { return !queue.empty(); });
                --idle;
                if (!woke) {
                    --workers;
                    return;  // idle workers leave; new ones are made on demand
                }
            }
            auto task = std::move(queue.front());
            queue.pop_front();
            lk.unlock();
            try {
                task();
            } catch (...) {
                // A task must never take its worker down; command bodies report their own errors.
            }
            // Destroyed before the count drops, so whatever it held is released when busy() says so.
            task = nullptr;
            lk.lock();
            --busy;
        }
    }

    void timer_loop(Runtime& rt) {
        std::unique_lock lk(timer_mu);
        for (;;) {
            if (timers.empty()) {
                timer_cv.wait(lk, [&] { return !timers.empty(); });
                continue;
            }
            const auto due = timers.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                timer_cv.wait_until(lk, due);
                continue;
            }
            auto task = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            lk.unlock();
            // With every worker busy the timer's task runs here: it is late, never lost.
            auto shared = std::make_shared<std::function<void()>>(std::move(task));
            if (!rt.spawn([shared] { (*shared)(); })) {
                try {
                    (*shared)();
                } catch (...) {
                }
            }
            lk.lock();
        }
    }
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}
Runtime::~Runtime() = default;

Runtime& Runtime::instance() {
    // Never destroyed: detached workers may still run while the process exits.
    static Runtime* rt = new Runtime();
    return *rt;
}

bool Runtime::spawn(std::function<void()> task) {
    std::unique_lock lk(impl_->mu);
    // Waiting tasks beyond the idle workers each get a worker of their own, up to the ceiling.
    if (static_cast<int>(impl_->queue.size()) < impl_->idle) {
        impl_->queue.push_back(std::move(task));
        ++impl_->busy;
        impl_->cv.notify_one();
        return true;
    }
    if (impl_->workers >= kMaxWorkers) return false;
    Impl* impl = impl_.get();
    try {
        std::thread([impl] { impl->worker(); }).detach();
    } catch (...) {
        // The system makes no more threads: the caller answers that, nothing ends the process.
        return false;
    }
    ++impl_->workers;
    impl_->queue.push_back(std::move(task));
    ++impl_->busy;
    return true;
}

bool Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard lk(impl_->timer_mu);
    if (!impl_->timer_thread) {
        try {
            std::thread([this] { impl_->timer_loop(*this); }).detach();
        } catch (...) {
            return false;
        }
        impl_->timer_thread = true;
    }
    impl_->timers.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    impl_->timer_cv.notify_one();
    return true;
}

int Runtime::busy() const {
    std::lock_guard lk(impl_->mu);
    return impl_->busy;
}

int Runtime::workers() const {
    std::lock_guard lk(impl_->mu);
    return impl_->workers;
}

}  // namespace vk
