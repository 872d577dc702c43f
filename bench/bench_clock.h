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
// "bench_first_paint" through its bridge, with every call the page made before it: its name,
// when it was made and when it was answered (ms of the page's clock; -1 while unanswered), and
// the route it was showing ("" or "#/" for the home page), so that both sides are known to have
// painted the same screen.
inline constexpr const char* kFirstPaintScript = R"JS((() => {
  const calls = [];
  const ipc = window.__VK_IPC__;
  if (ipc && ipc.invoke) {
    const inner = ipc.invoke.bind(ipc);
    ipc.invoke = (cmd, args) => {
      const c = { cmd, start: performance.now(), end: -1 };
      if (cmd !== 'bench_first_paint') calls.push(c);
      const p = inner(cmd, args);
      const done = () => { c.end = performance.now(); };
      p.then(done, done);
      return p;
    };
  }
  let sent = false;
  const report = () => {
    if (sent) return;
    sent = true;
    requestAnimationFrame(() => requestAnimationFrame(() =>
      window.__VK_IPC__.invoke('bench_first_paint',
        { at: performance.now(), calls: calls.slice(), route: location.hash })));
  };
  const painted = () => { const r = document.getElementById('root'); return r && r.childElementCount > 0; };
  const watch = () => {
    if (painted()) return report();
    const mo = new MutationObserver(() => { if (painted()) { mo.disconnect(); report(); } });
    mo.observe(document.documentElement, { childList: true, subtree: true });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch();
})();)JS";
