import { describe, expect, it } from 'vitest';
import { appendBounded, frameBatch } from './frameBatch';

const nextFrame = () => new Promise((ok) => requestAnimationFrame(() => ok(undefined)));

describe('a batch a frame', () => {
  it('hands over everything pushed before the frame in one call, in order', async () => {
    const calls: number[][] = [];
    const b = frameBatch<number>((items) => calls.push(items));
    for (let i = 0; i < 1000; i++) b.push(i);
    expect(calls).toHaveLength(0);
    await nextFrame();
    expect(calls).toHaveLength(1);
    expect(calls[0]).toEqual([...Array(1000).keys()]);
    b.push(7);
    await nextFrame();
    expect(calls).toEqual([calls[0], [7]]);
  });

  it('flush hands over at once and the frame then has nothing left; drop forgets', async () => {
    const calls: string[][] = [];
    const b = frameBatch<string>((items) => calls.push(items));
    b.push('a');
    b.flush();
    b.flush();
    b.push('gone');
    b.drop();
    await nextFrame();
    expect(calls).toEqual([['a']]);
  });
});

describe('a bounded list', () => {
  const cases = [
    { list: [1, 2, 3], more: [4], max: 3, expect: [2, 3, 4] },
    { list: [1, 2], more: [3], max: 5, expect: [1, 2, 3] },
    { list: [1, 2, 3], more: [4, 5, 6, 7], max: 3, expect: [5, 6, 7] },
    { list: [], more: [], max: 3, expect: [] },
  ];
  for (const c of cases)
    it(`${JSON.stringify(c.list)} + ${JSON.stringify(c.more)} within ${c.max}`, () => {
      expect(appendBounded(c.list, c.more, c.max)).toEqual(c.expect);
      expect(appendBounded(c.list, c.more, c.max)).not.toBe(c.list);
    });
});
