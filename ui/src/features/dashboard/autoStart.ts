import { errorText } from '../../bridge/errors';
import type { LogLevel } from '../app/appStore';

export const MAX_START_ATTEMPTS = 3;
export const RETRY_DELAY_MS = 3000;

export interface AutoStartState {
  trying: boolean;
  attempt: number;
  maxAttempts: number;
  lastError: string | null;
  failed: boolean;
}
export const initialAutoStart = (): AutoStartState => ({
  trying: false,
  attempt: 0,
  maxAttempts: MAX_START_ATTEMPTS,
  lastError: null,
  failed: false,
});

// 'taken': another program listens on the gateway's port, so ours cannot run there.
export type GatewayState = 'loading' | 'running' | 'stopped' | 'taken';

export interface AutoStartDeps {
  start(): Promise<unknown>;
  status(): Promise<{ running: boolean; uptime_seconds?: number | null }>;
  deploying(): boolean;
  wait(ms: number): Promise<void>;
  log(level: LogLevel, message: string): void;
  update(p: Partial<AutoStartState>, gateway?: GatewayState, uptime?: number | null): void;
  t(key: string, params?: Record<string, string | number>): string;
}

export type AutoStartOutcome = 'running' | 'failed' | 'aborted';

// A few tries absorb a slow first start (ports still closing, a cold disk); the user sees each try.
export async function runAutoStart(d: AutoStartDeps): Promise<AutoStartOutcome> {
  const max = MAX_START_ATTEMPTS;
  d.update({ ...initialAutoStart(), trying: true });
  let error = '';
  for (let attempt = 1; attempt <= max; attempt++) {
    if (d.deploying()) {
      d.update({ trying: false }, 'stopped');
      return 'aborted';
    }
    d.update({ attempt, lastError: null });
    try {
      await d.start();
      const st = await d.status();
      if (st.running) {
        d.update({ trying: false }, 'running', st.uptime_seconds ?? null);
        d.log('success', d.t('dashboard.gateway_auto_start_success'));
        return 'running';
      }
      error = d.t('dashboard.start_status_not_running');
    } catch (e) {
      error = errorText(e);
    }
    d.update({ lastError: error });
    if (attempt < max) {
      d.log(
        'warning',
        d.t('dashboard.start_attempt_failed', { attempt, maxAttempts: max, error, delay: RETRY_DELAY_MS / 1000 }),
      );
      await d.wait(RETRY_DELAY_MS);
    }
  }
  d.log('error', d.t('dashboard.auto_start_all_failed', { maxAttempts: max, error }));
  d.update({ failed: true, trying: false }, 'stopped');
  return 'failed';
}
