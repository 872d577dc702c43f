import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { initialDeployData, useDeployStore } from './deployStore';
import { marqueeAt, StepRow } from './StepRow';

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

// The marquee lights the row's own elements: a tick changes what it lights and renders nothing.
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

  const lit = (c: HTMLElement) =>
    [...c.querySelectorAll('[data-marquee]')]
      .map((el) =>
        el.hasAttribute('data-step')
          ? `step ${el.getAttribute('data-step')}`
          : `arrow ${el.getAttribute('data-arrow')}`,
      )
      .sort();

  test('lights what the beat says, half a beat at a time, without a render', () => {
    const { container } = render(<StepRow />);
    rowRenders = 0;
    const seen: string[][] = [];
    for (let i = 0; i < 6; i++) {
      seen.push(lit(container));
      act(() => vi.advanceTimersByTime(600));
    }
    expect(seen).toEqual([[], [], ['step 1'], ['arrow 1', 'step 1'], ['arrow 1', 'step 2'], ['arrow 2', 'step 2']]);
    expect(rowRenders).toBe(0);
  });

  test('puts its lights out when a run starts, and the run lights its current step', () => {
    const { container } = render(<StepRow />);
    act(() => vi.advanceTimersByTime(600 * 4));
    expect(lit(container)).toEqual(['arrow 1', 'step 2']);

    act(() => useDeployStore.setState({ runStatus: 'running', currentStep: 3 }));
    act(() => vi.advanceTimersByTime(600 * 4));
    expect(lit(container)).toEqual([]);
    expect(container.querySelector('li.active')?.getAttribute('data-step')).toBe('3');
  });
});
