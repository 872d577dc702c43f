import { expect, test } from 'vitest';
import { t } from './store';

// The typecheck is the test here: a key written in the code that the master table lacks stops
// the build, and one put together at run time is looked up as it is.
test('a written key must be one of the master table, a computed one is looked up', () => {
  // @ts-expect-error: the master table has no such key
  expect(t('common.no_such_key')).toBe('common.no_such_key');
  expect(t('common.retry')).toBe('重试');
  const computed: string = ['common', 'retry'].join('.');
  expect(t(computed)).toBe('重试');
});
