// Events on their way to one window's page. A web view runs the scripts it is given one after
// another on the page's only thread, and the user's clicks wait behind them: one script per event
// let a flood of events (a verbose install's log lines) hold every click until the flood was over,
// and one script of everything waiting made the page run for a second or more at a time. The
// outbox hands the page what waits in deliveries of a bounded size, at most one a frame and none while
// the page has not yet run the last one, in the order sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app_handle.h"

namespace desktop {

// What the page runs for every delivery: one function whose text never changes, given the list of
// [event, payload] pairs as JSON text. A script with the events written into it was a new program
// for the engine each time, parsed, compiled and kept in its code cache: after a flood of log
// lines, tens of megabytes of those programs stayed with the page long after it was left.
inline constexpr const char* kDeliverBody = "window.__VK_IPC__&&window.__VK_IPC__.dispatchAll(JSON.parse(events))";
// The name the list goes by in that function.
inline constexpr const char* kDeliverArgument = "events";

// A value as the page is given it, events and answers alike: text that is not UTF-8 is replaced,
// never thrown on.
inline std::string page_json(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

class EventOutbox {
public:
    using clock = std::chrono::steady_clock;
    // A page gets at most one delivery of events per frame...
    static constexpr clock::duration kFrame = std::chrono::milliseconds(16);
    // ...of about this many bytes of events: what a page takes in a few milliseconds. An event
    // larger than this goes alone.
    static constexpr std::size_t kDeliveryBytes = 64 * 1024;

    // Adds an event behind what waits. True when the caller must schedule a delivery: none is
    // scheduled and no delivery is still with the page. Thread-safe.
    bool push(std::string_view event, const json& payload);

    // Runs `then` once every event pushed before it has been handed to the page (an answer must
    // not overtake the events sent before it). False when nothing waits: the caller runs it now.
    // Thread-safe.
    bool after_sent(std::function<void()> then);

    struct Delivery {
        std::string events;                       // the JSON list of pairs; empty: none were waiting
        std::vector<std::function<void()>> then;  // to run once the events are handed over, in order
    };
    // The next delivery, from the oldest events, with what waited for those events to be handed
    // over. A delivery counts as being with the page until `delivered`. Thread-safe.
    Delivery take(clock::time_point now);

    // The page has run one delivery taken. True when events wait and nothing is scheduled or still
    // with the page: the caller schedules a delivery. Thread-safe.
    bool delivered();

    // How long a scheduled delivery waits: the rest of the frame since the last delivery. Thread-safe.
    clock::duration wait(clock::time_point now) const;

private:
    struct Item {
        std::string pair;  // "[event,payload]"; empty for a `then`
        std::function<void()> then;
    };
    mutable std::mutex mu_;
    std::deque<Item> waiting_;  // never starts with a `then`
    bool scheduled_ = false;
    int with_page_ = 0;
    std::optional<clock::time_point> last_;
};

}  // namespace desktop
