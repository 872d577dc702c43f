import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { everyWhileShown } from './whileShown';

// A document whose visibility the test sets, announcing each change as the web view does.
function fakeDocument(initial: DocumentVisibilityState) {
  const target = new EventTarget();
  const doc = {
    visibilityState: initial,
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
    set(v: DocumentVisibilityState) {
      doc.visibilityState = v;
      target.dispatchEvent(new Event('visibilitychange'));
    },
  };
  return doc;
}

describe('a refresh that runs only while the window is shown', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Each step: advance the clock by `ms`, or set the visibility; `runs` is the count after it.
  type Step = { ms: number; runs: number } | { show: DocumentVisibilityState; runs: number };
  const cases: { name: string; initial: DocumentVisibilityState; steps: Step[] }[] = [
    {
      name: 'shown: on its period, and never before it',
      initial: 'visible',
      steps: [
        { ms: 4999, runs: 0 },
        { ms: 1, runs: 1 },
        { ms: 10_000, runs: 3 },
      ],
    },
    {
      name: 'hidden: nothing at all, however long',
      initial: 'hidden',
      steps: [{ ms: 600_000, runs: 0 }],
    },
    {
      name: 'hidden part-way: stops, then runs at once when shown and on its period from there',
      initial: 'visible',
      steps: [
        { ms: 5000, runs: 1 },
        { show: 'hidden', runs: 1 },
        { ms: 60_000, runs: 1 },
        { show: 'visible', runs: 2 },
        { ms: 4999, runs: 2 },
        { ms: 1, runs: 3 },
      ],
    },
    {
      name: 'a repeated "shown" does not run it twice or start a second timer',
      initial: 'visible',
      steps: [
        { show: 'visible', runs: 0 },
        { ms: 5000, runs: 1 },
      ],
    },
  ];
  for (const c of cases)
    it(c.name, () => {
      const doc = fakeDocument(c.initial);
      const fn = vi.fn();
      const stop = everyWhileShown(fn, 5000, doc);
      for (const s of c.steps) {
        if ('ms' in s) vi.advanceTimersByTime(s.ms);
        else doc.set(s.show);
        expect(fn, JSON.stringify(s)).toHaveBeenCalledTimes(s.runs);
      }
      stop();
    });

  it('stopped: neither the clock nor being shown again runs it', () => {
    const doc = fakeDocument('visible');
    const fn = vi.fn();
    everyWhileShown(fn, 5000, doc)();
    vi.advanceTimersByTime(60_000);
    doc.set('hidden');
    doc.set('visible');
    expect(fn).not.toHaveBeenCalled();
  });
});
