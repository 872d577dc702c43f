/*
 * Queues events and callbacks in one deque under a mutex and hands them out in batches. The cycle
 * is push, take, then delivered, which asks for another take while items wait. Both push and
 * delivered return true only when nothing is scheduled or with the page.
 */
#include "desktop/page_events.h"

#include <algorithm>

namespace desktop {

bool EventOutbox::push(std::string_view event, const json& payload) {
    // The text is made on the sender's thread; the main thread only joins it.
    Item item{"[" + page_json(json(event)) + "," + page_json(payload) + "]", {}};
    std::lock_guard lk(mu_);
    waiting_.push_back(std::move(item));
    if (scheduled_ || with_page_ > 0) return false;
    scheduled_ = true;
    return true;
}

bool EventOutbox::after_sent(std::function<void()> then) {
    std::lock_guard lk(mu_);
    if (waiting_.empty()) return false;
    waiting_.push_back(Item{{}, std::move(then)});
    return true;
}

EventOutbox::Delivery EventOutbox::take(clock::time_point now) {
    Delivery out;
    std::string pairs;
    {
        std::lock_guard lk(mu_);
        scheduled_ = false;
        // The first pair is taken whatever its size. Pairs of 40000 and 30000 bytes make 70000,
        // not below 65536, so the second waits for another take.
        while (!waiting_.empty() && waiting_.front().then == nullptr &&
               (pairs.empty() || pairs.size() + waiting_.front().pair.size() < kDeliveryBytes)) {
            if (!pairs.empty()) pairs += ',';
            pairs += waiting_.front().pair;
            waiting_.pop_front();
        }
        // Callbacks right behind the taken events leave with them, so the queue starts with an
        // event again or is empty.
        while (!waiting_.empty() && waiting_.front().then) {
            out.then.push_back(std::move(waiting_.front().then));
            waiting_.pop_front();
        }
        if (pairs.empty()) return out;
        ++with_page_;
        last_ = now;
    }
    out.events = "[" + pairs + "]";
    return out;
}

bool EventOutbox::delivered() {
    std::lock_guard lk(mu_);
    if (with_page_ > 0) --with_page_;
    if (with_page_ > 0 || scheduled_ || waiting_.empty()) return false;
    scheduled_ = true;
    return true;
}

EventOutbox::clock::duration EventOutbox::wait(clock::time_point now) const {
    std::lock_guard lk(mu_);
    if (!last_) return clock::duration::zero();
    // 5 ms after the last delivery this gives 11 ms; after 20 ms it gives zero.
    return std::max(clock::duration::zero(), *last_ + kFrame - now);
}

}  // namespace desktop
