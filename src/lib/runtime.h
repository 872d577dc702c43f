// The shared asynchronous runtime: a pool that grows on demand so that command
// bodies blocking for minutes (npm installs, downloads, tool runs) never starve
// later tasks, plus a blocking pool and timers. Thread-safe throughout.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace vk {

class Runtime {
public:
    // The process-wide runtime.
    static Runtime& instance();

    // Run a task on a worker; a new worker is made whenever none is idle.
    void spawn(std::function<void()> task);

    // Run a function on the blocking pool and get its result as a future.
    template <class F>
    auto spawn_blocking(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto fut = task->get_future();
        spawn([task] { (*task)(); });
        return fut;
    }

    // Run a task once after a delay.
    void after(std::chrono::milliseconds delay, std::function<void()> task);

    // Number of tasks started and not yet finished (for tests and diagnostics).
    int busy() const;

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

private:
    Runtime();
    ~Runtime();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vk
