// The clock both sides of the start-up benchmark read: monotonic nanoseconds.
#pragma once

#include <cstdint>
#include <ctime>

inline std::int64_t bench_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
