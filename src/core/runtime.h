// The shared asynchronous runtime: a pool that grows on demand, up to a ceiling, so that
// command bodies blocking for minutes (npm installs, downloads, tool runs) never starve
// later tasks, plus timers that share one thread. Thread-safe throughout.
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

    // More workers than this are never made: each blocks on a tool, a peer or a child process,
    // and a process whose every attempt at a thread fails would end in the first that throws.
    static constexpr int kMaxWorkers = 64;

    // Run a task on a worker; a new worker is made whenever none is idle. False, with the task
    // not run, when none is idle and no worker can be made (the ceiling, or the system refuses).
    [[nodiscard]] bool spawn(std::function<void()> task);

    // Run a function on a worker and get its result as a future; when no worker can take it the
    // function runs on the calling thread, which is about to wait for it anyway.
    template <class F>
    auto spawn_blocking(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto fut = task->get_future();
        if (!spawn([task] { (*task)(); })) (*task)();
        return fut;
    }

    // Run a task once after a delay; every timer waits on the one timer thread. False when that
    // thread cannot be made.
    [[nodiscard]] bool after(std::chrono::milliseconds delay, std::function<void()> task);

    // Number of tasks started and not yet finished (for tests and diagnostics).
    int busy() const;
    // Number of workers alive, busy or idle (for tests and diagnostics).
    int workers() const;

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

private:
    Runtime();
    ~Runtime();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vk
