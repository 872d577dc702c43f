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
// "bench_first_paint" through its bridge with the route it was showing ("" or "#/" for the home
// page), so that both sides are known to have painted the same screen. Then, in the same way,
// "bench_usable" once the home page takes a click: the title bar is there, the device overlay has
// gone and a frame without it has been painted; and 1.5 s later "bench_calls_end", the end of
// what the bench follows of the start-up. A page that never leaves the overlay (the bare window,
// whose bridge answers null) never sends the last two. (The page's bridge is frozen, so the calls
// themselves are timed where they arrive, by the application.)
inline constexpr const char* kFirstPaintScript = R"JS((() => {
  const afterPaint = (name) =>
    requestAnimationFrame(() => requestAnimationFrame(() =>
      window.__VK_IPC__.invoke(name, { at: performance.now(), route: location.hash })));
  const root = () => document.getElementById('root');
  const painted = () => { const r = root(); return r && r.childElementCount > 0; };
  const usable = () => { const r = root();
    return r && r.querySelector('[data-testid="titlebar"]') && !r.querySelector('[data-testid="device-overlay"]'); };
  const when = (ready, then) => {
    if (ready()) return then();
    const mo = new MutationObserver(() => { if (ready()) { mo.disconnect(); then(); } });
    mo.observe(document.documentElement, { childList: true, subtree: true });
  };
  const watch = () => when(painted, () => {
    afterPaint('bench_first_paint');
    when(usable, () => {
      afterPaint('bench_usable');
      setTimeout(() => window.__VK_IPC__.invoke('bench_calls_end', {}), 1500);
    });
  });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch();
})();)JS";
