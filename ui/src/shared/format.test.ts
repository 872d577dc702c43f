import { describe, expect, test } from 'vitest';
import { describeHolder } from './format';

describe('the holder of the gateway port as the page names it', () => {
  test.each([
    [{ pid: 4242, name: 'node' }, 'node (PID 4242)'],
    [{ pid: 4242, name: '' }, 'PID 4242'],
    // The socket listing named nobody: the back end's own words, no "PID null".
    [{ pid: null, name: '其他用户的程序（进程不可见）' }, '其他用户的程序（进程不可见）'],
  ])('%o reads %s', (holder, text) => {
    expect(describeHolder(holder)).toBe(text);
  });
});
