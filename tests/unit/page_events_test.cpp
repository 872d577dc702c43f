/*
 * Checks the outbox that collects events from many threads and hands them to a page as JSON lists
 * of bounded size. A sender calls `push`, whose result says whether a delivery has to be
 * scheduled; `wait` tells how long to hold it back, `take` cuts the next list and `delivered`
 * reports that the page has run it. Answers registered with `after_sent` come out of `take` beside
 * the last event they had to wait for. Time is passed in by the caller, so the frame limit is
 * checked without sleeping.
 */
#include "desktop/page_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using desktop::EventOutbox;
using namespace std::chrono_literals;

// The [event, payload] pairs a delivery hands to the page, read back as the page reads them: the
// text must be one JSON list whatever the payloads held.
json pairs_of(const std::string& events) {
    // Text that is not valid JSON makes `parse` throw, which fails the calling test.
    json list = json::parse(events);
    EXPECT_TRUE(list.is_array()) << events.substr(0, 80);
    return list;
}

TEST(EventOutbox, EventsFromManyThreadsReachThePageInTheirOrderInBoundedDeliveriesAndNoneIsLost) {
    EventOutbox box;
    constexpr int kThreads = 4, kEach = 20'000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int n = 0; n < kEach; ++n)
                box.push("deploy:log", json{{"line", "npm http fetch GET 200 some-package"}, {"t", t}, {"n", n}});
            // Counted down after the sender's last push, so when the reader sees zero each event
            // is already in the box.
            --running;
        });
    std::vector<int> next(kThreads, 0);
    const auto now = EventOutbox::clock::now();
    auto read = [&](const std::string& s) {
        // The limit is on the payload text, with 200 bytes of slack for what goes around it.
        EXPECT_LE(s.size(), EventOutbox::kDeliveryBytes + 200);
        for (const auto& p : pairs_of(s)) {
            ASSERT_EQ(p[0], "deploy:log");
            const int t = p[1]["t"], n = p[1]["n"];
            // Order is promised per sender only: events of different threads may interleave, so
            // each thread has its own expected number.
            ASSERT_EQ(n, next[t]) << "sender " << t;
            ++next[t];
        }
    };
    while (running.load() > 0) {
        if (auto d = box.take(now); !d.events.empty()) {
            box.delivered();
            read(d.events);
        }
    }
    for (auto& s : senders) s.join();
    // The loop above can stop while events still wait, so the rest is drained here. `take` hands
    // out events even without a `delivered` in between; that call matters for scheduling.
    for (auto d = box.take(now); !d.events.empty(); d = box.take(now)) read(d.events);
    // How many events share a delivery depends on how the threads were scheduled: that figure is
    // the bench's, not a test's.
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

TEST(EventOutbox, ADeliveryCarriesAnyTextAndAnEventLargerThanADeliveryGoesAlone) {
    EventOutbox box;
    const std::vector<json> payloads = {
        json{{"line", "</script><script>alert(1)</script>"}},
        json{{"line", "\"]);window.x=1;(["}},
        json{{"line", "line\u2028separator\u2029and\nnewline"}},
        json{{"step", 2}, {"percent", 50.0}},
        json(nullptr),
        json{{"line", "中文 ✅"}},
        json{{"line", std::string("bad \xff\xfe bytes")}},
    };
    for (const auto& p : payloads) box.push("deploy:log", p);
    // Twice the delivery limit: an oversized event is neither cut nor dropped, and shares its list
    // with neither the seven before it nor the one after it.
    const std::string big(EventOutbox::kDeliveryBytes * 2, 'x');
    box.push("deploy:log", json{{"line", big}});
    box.push("deploy:done", json{{"ok", true}});
    const auto now = EventOutbox::clock::now();

    auto got = pairs_of(box.take(now).events);
    ASSERT_EQ(got.size(), payloads.size());
    // Stops one short because the last payload holds invalid UTF-8 and cannot come back unchanged:
    // its two bad bytes become two U+FFFD characters.
    for (std::size_t i = 0; i + 1 < payloads.size(); ++i) EXPECT_EQ(got[i][1], payloads[i]) << i;
    EXPECT_EQ(got.back()[1]["line"], "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes") << "bad bytes are replaced";
    EXPECT_EQ(pairs_of(box.take(now).events)[0][1]["line"], big);
    EXPECT_EQ(pairs_of(box.take(now).events), json::parse(R"([["deploy:done",{"ok":true}]])"));
    EXPECT_TRUE(box.take(now).events.empty());
}

TEST(EventOutbox, AnAnswerWaitsForTheEventsSentBeforeItAndNoLonger) {
    EventOutbox box;
    std::vector<std::string> order;
    // False means the callback was not kept, so the caller has to send the answer itself.
    EXPECT_FALSE(box.after_sent([] {})) << "nothing waits: the answer goes at once";
    // Half the limit plus the JSON around it: two such events exceed one delivery, which forces
    // one event per `take`.
    const std::string line(EventOutbox::kDeliveryBytes / 2, 'l');
    box.push("deploy:log", json{{"line", line}, {"n", 1}});
    box.push("deploy:log", json{{"line", line}, {"n", 2}});
    EXPECT_TRUE(box.after_sent([&] { order.push_back("answer"); }));
    box.push("deploy:log", json{{"line", line}, {"n", 3}});
    const auto now = EventOutbox::clock::now();

    auto first = box.take(now);
    EXPECT_EQ(pairs_of(first.events).size(), 1u) << "two halves do not fit one delivery";
    EXPECT_TRUE(first.then.empty()) << "the second event is not handed over yet";
    auto second = box.take(now);
    EXPECT_EQ(pairs_of(second.events)[0][1]["n"], 2);
    ASSERT_EQ(second.then.size(), 1u) << "the answer follows the last event sent before it";
    // The box hands the callback over and leaves running it to the caller; had it run the callback
    // too, `order` would hold two answers.
    second.then[0]();
    auto third = box.take(now);
    EXPECT_EQ(pairs_of(third.events)[0][1]["n"], 3);
    EXPECT_TRUE(third.then.empty());
    EXPECT_EQ(order, std::vector<std::string>{"answer"});
}

TEST(EventOutbox, ADeliveryIsScheduledOnceAndNotWhileThePageStillRunsTheLastScript) {
    EventOutbox box;
    const auto t0 = EventOutbox::clock::now();
    EXPECT_EQ(box.wait(t0), 0ms) << "the first events of a quiet page go at once";
    EXPECT_TRUE(box.push("a", 1)) << "the first event schedules";
    EXPECT_FALSE(box.push("a", 2)) << "a delivery is already scheduled";
    EXPECT_FALSE(box.take(t0).events.empty());
    EXPECT_FALSE(box.push("a", 3)) << "the page has not run the last delivery";
    EXPECT_FALSE(box.push("a", 4));
    // While the page was busy the pushes returned false, so this result is what tells the caller
    // to schedule events 3 and 4.
    EXPECT_TRUE(box.delivered()) << "the page is done and events wait";
    // The frame is counted from the last `take` at t0: 10 ms later 10 ms less remain, and after 40
    // ms the wait stops at zero instead of going negative.
    EXPECT_EQ(box.wait(t0), EventOutbox::kFrame) << "at most one delivery a frame";
    EXPECT_EQ(box.wait(t0 + 10ms), EventOutbox::kFrame - 10ms);
    EXPECT_EQ(box.wait(t0 + 40ms), 0ms);
    EXPECT_EQ(pairs_of(box.take(t0 + 16ms).events), json::parse(R"([["a",3],["a",4]])"));
    EXPECT_FALSE(box.delivered()) << "nothing waits";
    EXPECT_TRUE(box.push("a", 5)) << "a quiet page schedules again on the next event";
}

}  // namespace
