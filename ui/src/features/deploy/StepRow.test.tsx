import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { STEPS, initialDeployData, useDeployStore } from './deployStore';
import { marqueeAt, marqueeTick, StepRow, useArrowLit, useStepLit } from './StepRow';

// The row's own renders: it asks for the texts once a render, its items never do.
let rowRenders = 0;
vi.mock('../i18n/store', async (original) => {
  const real = await original<typeof import('../i18n/store')>();
  return {
    ...real,
    useT: () => {
      rowRenders++;
      return real.useT();
    },
  };
});

// Every 1.2 s the next step lights up and the arrow behind it follows 0.6 s later; after the
// last step none is lit for a beat, then the first again.
describe('the idle marquee', () => {
  test.each([
    [0, 0, 0],
    [1, 0, 0],
    [2, 1, 0],
    [3, 1, 1],
    [4, 2, 1],
    [5, 2, 2],
    [12, 6, 5],
    [13, 6, 6],
    [14, 0, 6],
    [15, 0, 0],
    [16, 1, 0],
  ])('after %i half beats step %i and arrow %i are lit', (tick, lit, arrow) => {
    expect(marqueeAt(tick)).toEqual({ lit, arrow });
  });
});

// A tick of the marquee wakes only what it lights or puts out: not the row, not the page, not a
// step or an arrow whose look stays the same.
describe('a tick of the marquee', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useDeployStore.setState(initialDeployData());
    rowRenders = 0;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  // One probe a step and an arrow, each counting its renders.
  function probes(done: (id: number) => boolean = () => false) {
    const renders = new Map<string, number>();
    const count = (k: string) => renders.set(k, (renders.get(k) ?? 0) + 1);
    function StepProbe({ id }: { id: number }) {
      count(`step ${id}${useStepLit(id) ? ' lit' : ''}`);
      return null;
    }
    function ArrowProbe({ id }: { id: number }) {
      count(`arrow ${id}${useArrowLit(id, done(id)) ? ' lit' : ''}`);
      return null;
    }
    render(
      <>
        {STEPS.map((s) => (
          <StepProbe key={s.id} id={s.id} />
        ))}
        {STEPS.slice(0, -1).map((s) => (
          <ArrowProbe key={s.id} id={s.id} />
        ))}
      </>,
    );
    const tick = () => {
      renders.clear();
      act(() => marqueeTick());
      return [...renders.keys()].sort();
    };
    return tick;
  }

  test('renders the step or arrow it lights and the one it puts out, nothing else', () => {
    render(<StepRow />);
    const tick = probes();
    // From tick 0 (nothing lit) on: step 1 lights, arrow 1 follows, step 2 takes over from step 1...
    expect(tick()).toEqual([]);
    expect(tick()).toEqual(['step 1 lit']);
    expect(tick()).toEqual(['arrow 1 lit']);
    expect(tick()).toEqual(['step 1', 'step 2 lit']);
    expect(tick()).toEqual(['arrow 1', 'arrow 2 lit']);
  });

  test('renders nothing for an arrow already lit by a finished step', () => {
    render(<StepRow />);
    const tick = probes((id) => id === 1);
    expect(tick()).toEqual([]);
    expect(tick()).toEqual(['step 1 lit']);
    expect(tick()).toEqual([]);
    expect(tick()).toEqual(['step 1', 'step 2 lit']);
    expect(tick()).toEqual(['arrow 2 lit']);
  });

  test('renders nothing during a run, and the row never', () => {
    const { container } = render(<StepRow />);
    rowRenders = 0;
    act(() => vi.advanceTimersByTime(600 * 4));
    // Four half beats: step 2 lit, the arrow behind step 1 still lit.
    expect(container.querySelector('li.active')).toBe(container.querySelectorAll('li')[2]);
    expect(container.querySelector('.step-arrow[data-lit]')).toBe(container.querySelectorAll('.step-arrow')[0]);
    expect(rowRenders).toBe(0);

    act(() => useDeployStore.setState({ runStatus: 'running', currentStep: 2 }));
    const tick = probes();
    expect(tick()).toEqual([]);
  });
});
