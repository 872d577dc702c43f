import { beforeAll } from 'vitest';

// jsdom lays nothing out; give every element a window-sized box so virtual lists have rows to show.
export function giveElementsBoxes() {
  beforeAll(() => {
    for (const [prop, v] of [
      ['clientWidth', 1000],
      ['clientHeight', 800],
      ['offsetHeight', 120],
    ] as const)
      Object.defineProperty(HTMLElement.prototype, prop, { configurable: true, get: () => v });
  });
}
