import { describe, expect, it } from 'vitest';
import { expectConsoleError, takeUnexpectedConsoleErrors } from './consoleGuard';

describe('console guard', () => {
  it.each([
    ['an error nobody expected', () => console.error('[page] load failed:', 'boom'), ['[page] load failed: boom']],
    [
      "React's act() warning, with its component named",
      () => console.error('An update to %s inside a test was not wrapped in act(...).', 'TitleBar'),
      ['An update to TitleBar inside a test was not wrapped in act(...).'],
    ],
    [
      'an error the test named first',
      () => {
        expectConsoleError('[page] load failed');
        console.error('[page] load failed:', 'boom');
      },
      [],
    ],
    [
      'a missing bridge logged as a warning',
      () => console.warn('[x] 请求失败:', new Error('desktop bridge unavailable')),
      [expect.stringContaining('[x] 请求失败: Error: desktop bridge unavailable')],
    ],
  ])('%s', (_, log, unexpected) => {
    log();
    expect(takeUnexpectedConsoleErrors()).toEqual(unexpected);
  });

  it('an expectation lasts for one test only', () => {
    expectConsoleError('boom');
    takeUnexpectedConsoleErrors();
    console.error('boom');
    expect(takeUnexpectedConsoleErrors()).toEqual(['boom']);
  });
});
