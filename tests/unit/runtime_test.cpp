// The shared runtime: a pool with a ceiling, and timers that wait on one thread.
#include "core/runtime.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/ipc.h"
#include "recording_app.h"

namespace {

using vk::Runtime;

int threads_of_process() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// Holds every worker it is given until released.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int entered = 0;
    void hold() {
        std::unique_lock lk(mu);
        ++entered;
        cv.notify_all();
        cv.wait(lk, [&] { return open; });
    }
    void wait_entered(int n) {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return entered >= n; });
    }
    void release() {
        std::lock_guard lk(mu);
        open = true;
        cv.notify_all();
    }
};

void wait_idle() {
    while (Runtime::instance().busy() != 0) std::this_thread::yield();
}

TEST(Runtime, AFullPoolRefusesTheNextTaskAndAnAsyncCommandAnswersAnError) {
    auto& rt = Runtime::instance();
    wait_idle();
    auto gate = std::make_shared<Gate>();
    int started = 0;
    while (rt.spawn([gate] { gate->hold(); })) ++started;
    EXPECT_EQ(rt.workers(), Runtime::kMaxWorkers);
    gate->wait_entered(started);

    // The dispatcher answers a command no worker can run, instead of ending the process.
    static const vk::ipc::Command table[] = {
        {"slow_thing", vk::ipc::Kind::async, [](const vk::ipc::Call&) { return vk::ipc::ok(1); }}};
    const vk::ipc::Dispatcher d(table);
    testing_support::RecordingApp app;
    std::optional<vk::ipc::Answer> got;
    ASSERT_TRUE(d.dispatch(app, {"slow_thing", json::object(), "main", [&](const vk::ipc::Answer& a) { got = a; }}));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->value, vk::ipc::not_scheduled_text("slow_thing"));
    // A blocking helper still gets its answer: it runs on the caller.
    EXPECT_EQ(rt.spawn_blocking([] { return 7; }).get(), 7);

    gate->release();
    wait_idle();
    std::atomic<bool> ran{false};
    ASSERT_TRUE(rt.spawn([&] { ran = true; }));
    wait_idle();
    EXPECT_TRUE(ran);
}

TEST(Runtime, TimersShareOneThread) {
    auto& rt = Runtime::instance();
    ASSERT_TRUE(rt.after(std::chrono::hours(1), [] {}));  // the timer thread exists from here on
    wait_idle();
    const int before = threads_of_process();
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(rt.after(std::chrono::hours(1), [] {}));
    EXPECT_EQ(threads_of_process(), before);
    // A due timer runs.
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
    ASSERT_TRUE(rt.after(std::chrono::milliseconds(0), [&] {
        std::lock_guard lk(mu);
        fired = true;
        cv.notify_all();
    }));
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return fired; });
    EXPECT_TRUE(fired);
}

}  // namespace
