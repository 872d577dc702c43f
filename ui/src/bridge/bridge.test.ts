import { describe, expect, test } from 'vitest';
import { bridgeError, errorText } from './errors';
import { invoke, invokeWithTimeout, listen, type BackendEvent } from './ipc';
import type { MigrationEvent } from './types';

describe('bridge errors', () => {
  test.each([
    ['a plain text', 'npm exited with 1', { code: '', message: 'npm exited with 1' }],
    ['a code text', 'HASH_MISMATCH', { code: 'HASH_MISMATCH', message: 'HASH_MISMATCH' }],
    [
      'a code text with its reason',
      'INSTALL_FAILED:TCC_PROTECTED',
      { code: 'INSTALL_FAILED', detail: 'TCC_PROTECTED', message: 'INSTALL_FAILED:TCC_PROTECTED' },
    ],
    [
      'a record as its JSON text',
      '{"code":"AUTH_FAILED","message":"账号验证失败","retryable":false,"status":401}',
      { code: 'AUTH_FAILED', message: '账号验证失败', retryable: false, status: 401 },
    ],
    [
      'a record as the value itself',
      { code: 'NETWORK_ERROR', message: 'timed out', retryable: true },
      { code: 'NETWORK_ERROR', message: 'timed out', retryable: true },
    ],
    ['a record without a message', '{"code":"X"}', { code: 'X', message: '{"code":"X"}' }],
    ['a JSON text that is no record', '[1,2]', { code: '', message: '[1,2]' }],
    ['a broken JSON text', '{"code":', { code: '', message: '{"code":' }],
    ['a sentence in capitals', 'HTTP client error: refused', { code: '', message: 'HTTP client error: refused' }],
    [
      "the front end's own failure",
      new Error('desktop bridge unavailable'),
      { code: '', message: 'desktop bridge unavailable' },
    ],
    [
      "the front end's own failure with its code",
      Object.assign(new Error('run_doctor 前端超时 (45s)'), { code: 'FRONTEND_TIMEOUT' }),
      { code: 'FRONTEND_TIMEOUT', message: 'run_doctor 前端超时 (45s)' },
    ],
  ])('%s', (_, failure, want) => {
    expect(bridgeError(failure)).toMatchObject(want);
    expect(errorText(failure)).toBe(want.message);
  });

  test('the raw form is the failure as it came, for rules that match whole code texts', () => {
    expect(bridgeError('INSTALL_FAILED:UNKNOWN').raw).toBe('INSTALL_FAILED:UNKNOWN');
    expect(bridgeError({ code: 'A' }).raw).toBe('{"code":"A"}');
  });
});

// Compiled by tsc only (never called): each line under @ts-expect-error must fail to compile, or
// the type check fails. A call with a wrong argument or a listener of a wrong payload is refused.
export function refusedByTheTypes(): void {
  // @ts-expect-error a number where the command takes a text
  void invoke('install_skill', { slug: 42 });
  // @ts-expect-error a required argument missing
  void invoke('check_port_available');
  // @ts-expect-error an argument the command does not take
  void invoke('get_home_dir', { path: '/' });
  // @ts-expect-error a name that is no command
  void invoke('no_such_command');
  // @ts-expect-error the result read as another type
  const port: Promise<string> = invoke('get_config_gateway_port');
  void port;
  // @ts-expect-error a time-limited call with a wrong argument
  void invokeWithTimeout('run_doctor', { vostrelkBin: 7 }, 1000);
  // @ts-expect-error a listener of another event's payload
  void listen('update-progress', (e: BackendEvent<MigrationEvent>) => e.payload.outcome);
  // @ts-expect-error a name that is no event
  void listen('deploy:nothing', () => undefined);
}
