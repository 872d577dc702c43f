import { describe, expect, test } from 'vitest';
import { marqueeAt } from './StepRow';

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
