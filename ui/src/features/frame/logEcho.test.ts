import { afterEach, describe, expect, test, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { echoBackendLog, LOG_RECORD_EVENT } from './logEcho';

afterEach(() => setBridgeForTests(undefined));

describe('back-end log echo', () => {
  test.each([
    [1, 'debug'],
    [2, 'debug'],
    [3, 'info'],
    [4, 'warn'],
    [5, 'error'],
    [9, 'info'],
  ] as const)('a record of level %i goes to console.%s without its colour codes', async (level, method) => {
    const b = new FakeBridge();
    setBridgeForTests(b);
    const spy = vi.spyOn(console, method).mockImplementation(() => undefined);
    const undo = await echoBackendLog();
    await b.emit(LOG_RECORD_EVENT, { level, message: '\u001b[33m[cli] 网关\u001b[0m 已启动\u001b[2K' });
    expect(spy).toHaveBeenCalledWith('[cli] 网关 已启动');
    undo?.();
    expect(b.listenerCount(LOG_RECORD_EVENT)).toBe(0);
  });

  test('without a desktop bridge the page starts all the same', async () => {
    await expect(echoBackendLog()).resolves.toBeUndefined();
  });
});
