#include "lib/runtime.h"

#include <condition_variable>
#include <deque>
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

    void worker() {
        std::unique_lock lk(mu);
        for (;;) {
            while (queue.empty()) {
                ++idle;
                bool woke = cv.wait_for(lk, kIdleExit, [&] { return !queue.empty(); });
                --idle;
                if (!woke) return;  // idle workers leave; new ones are made on demand
            }
            auto task = std::move(queue.front());
            queue.pop_front();
            lk.unlock();
            try {
                task();
            } catch (...) {
                // A task must never take its worker down; command bodies report their own errors.
            }
            lk.lock();
            --busy;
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

void Runtime::spawn(std::function<void()> task) {
    std::unique_lock lk(impl_->mu);
    impl_->queue.push_back(std::move(task));
    ++impl_->busy;
    // Waiting tasks beyond the idle workers each get a worker of their own.
    if (static_cast<int>(impl_->queue.size()) > impl_->idle) {
        Impl* impl = impl_.get();
        std::thread([impl] { impl->worker(); }).detach();
    } else {
        impl_->cv.notify_one();
    }
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
    spawn([delay, task = std::move(task)] {
        std::this_thread::sleep_for(delay);
        task();
    });
}

int Runtime::busy() const {
    std::lock_guard lk(impl_->mu);
    return impl_->busy;
}

}  // namespace vk
