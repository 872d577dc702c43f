// React's scheduler posts each of its tasks (a render's slice, the effects after a commit) through
// a MessageChannel unless the page has a setImmediate. WebKit brokers every message port through
// its network process, so each task cost a round trip between processes: a page at rest whose
// readings or marquee commit a few times a minute kept the network process awake for nothing.
// Messages a window posts to itself stay in the web process and run, as the channel's did, as the
// next task after the ones queued, without the clamp of a timer. Imported before React.

type Win = Pick<Window, 'addEventListener' | 'postMessage'> & { setImmediate?: (fn: () => void) => void };

export function installTaskQueue(win: Win = window as unknown as Win): void {
  if (typeof win.setImmediate === 'function') return;
  const key = `vk-task-${Math.random().toString(36).slice(2)}`;
  const queue: (() => void)[] = [];
  win.addEventListener('message', (e: MessageEvent) => {
    if (e.data !== key) return;
    e.stopImmediatePropagation();
    queue.shift()?.();
  });
  win.setImmediate = (fn) => {
    queue.push(fn);
    win.postMessage(key, '*');
  };
}

installTaskQueue();
