// Collects what arrives between two frames and hands it over once, at the next frame: a flood
// of events costs one store update and one render a frame instead of one per event.
export interface FrameBatch<T> {
  push(item: T): void;
  // Hands over what is waiting now (a page that is left, a reader that needs everything).
  flush(): void;
  // Forgets what is waiting.
  drop(): void;
}

const nextFrame = (fn: () => void): (() => void) => {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(fn);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(fn, 16);
  return () => clearTimeout(id);
};

export function frameBatch<T>(apply: (items: T[]) => void): FrameBatch<T> {
  let items: T[] = [];
  let cancel: (() => void) | null = null;
  const flush = () => {
    cancel?.();
    cancel = null;
    if (items.length === 0) return;
    const out = items;
    items = [];
    apply(out);
  };
  return {
    push(item) {
      items.push(item);
      cancel ??= nextFrame(flush);
    },
    flush,
    drop() {
      cancel?.();
      cancel = null;
      items = [];
    },
  };
}

// The newest `max` of `list` followed by `more`, copying each kept entry once.
export function appendBounded<T>(list: readonly T[], more: readonly T[], max: number): T[] {
  if (more.length >= max) return more.slice(more.length - max);
  const keep = Math.max(0, list.length + more.length - max);
  return list.slice(keep).concat(more);
}
