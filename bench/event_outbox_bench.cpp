// How well the page's outbox gathers events from busy threads into deliveries: four threads push
// log events while one reader takes deliveries as fast as it can, as the main loop does. The
// figure, events per delivery, depends on how the threads were scheduled, so it is a bench's and
// not a test's.
//
//   event_outbox_bench [--runs N]
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_pairs.h"
#include "desktop/page_events.h"

namespace {

constexpr int kThreads = 4, kEach = 20'000;

double events_per_delivery() {
    desktop::EventOutbox box;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int n = 0; n < kEach; ++n)
                box.push("deploy:log", json{{"line", "npm http fetch GET 200 some-package"}, {"t", t}, {"n", n}});
            --running;
        });
    const auto now = desktop::EventOutbox::clock::now();
    int deliveries = 0;
    while (running.load() > 0) {
        if (auto d = box.take(now); !d.events.empty()) {
            box.delivered();
            ++deliveries;
        }
    }
    for (auto& s : senders) s.join();
    for (auto d = box.take(now); !d.events.empty(); d = box.take(now)) ++deliveries;
    return static_cast<double>(kThreads * kEach) / std::max(deliveries, 1);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[++i]));
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) v.push_back(events_per_delivery());
    bench::print_figure("events per delivery, 4 busy senders (more is better)", v, "events");
    return 0;
}
