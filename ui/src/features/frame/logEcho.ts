import { EVENTS } from '../../bridge/events';
import { listen, type UnlistenFn } from '../../bridge/ipc';
import type { LogRecord } from '../../bridge/types';

// The back end's log records, one event each; its levels count 1 trace to 5 error.
export const LOG_RECORD_EVENT = EVENTS.logRecord;

// Colour codes of the terminal mean nothing in the web view's console.
// eslint-disable-next-line no-control-regex
const ANSI = /\u001b\[[0-?]*[ -/]*[@-~]/g;

// console.trace would add a stack of this echo to every record, so trace goes out as debug.
const WRITERS: Record<number, (text: string) => void> = {
  1: (s) => console.debug(s),
  2: (s) => console.debug(s),
  3: (s) => console.info(s),
  4: (s) => console.warn(s),
  5: (s) => console.error(s),
};

export function echoRecord(r: LogRecord): void {
  (WRITERS[r.level] ?? WRITERS[3])(String(r.message ?? '').replace(ANSI, ''));
}

// Echoes every back-end log record to the console for as long as the page lives.
export function echoBackendLog(): Promise<UnlistenFn | undefined> {
  return listen(LOG_RECORD_EVENT, (e) => echoRecord(e.payload)).catch(() => undefined);
}
