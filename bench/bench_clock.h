// What both sides of the start-up benchmark share: the monotonic clock they stamp with and
// the page script that reports the first painted frame of the page's own content.
#pragma once

#include <cstdint>
#include <ctime>

inline std::int64_t bench_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Once the application root holds rendered elements, the callback of the second animation
// frame runs after the frame that showed them was painted; then the page makes the call
// "bench_first_paint" through its bridge.
inline constexpr const char* kFirstPaintScript = R"JS((() => {
  let sent = false;
  const report = () => {
    if (sent) return;
    sent = true;
    requestAnimationFrame(() => requestAnimationFrame(() => window.__VK_IPC__.invoke('bench_first_paint', {})));
  };
  const painted = () => { const r = document.getElementById('root'); return r && r.childElementCount > 0; };
  const watch = () => {
    if (painted()) return report();
    const mo = new MutationObserver(() => { if (painted()) { mo.disconnect(); report(); } });
    mo.observe(document.documentElement, { childList: true, subtree: true });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch();
})();)JS";
