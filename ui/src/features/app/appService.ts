import { logToBackend } from '../../bridge/ipc';

// The application log is best effort: a lost line must never break the page.
export function writeAppLog(message: string): void {
  logToBackend('info', message).catch(() => undefined);
}
