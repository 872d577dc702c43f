import type { LogEvent } from '../../bridge/types';
import { appActions, type LogLevel } from '../app/appStore';
import { t } from '../i18n/store';
import { deployActions } from './deployStore';

// While the wizard listens to the back end, its own lines go through the same queue as the back
// end's, so the run's log keeps the order in which things happened.
let runLines: ((e: LogEvent) => void) | null = null;
export function routeRunLines(push: ((e: LogEvent) => void) | null): void {
  runLines = push;
}

// The wizard writes two logs: the user log (translated texts) and the run's log (raw lines, the
// back end's and its own), which the deploy log and the failure dialog show.
export function deployLog(line: string): void {
  if (runLines) return runLines({ line });
  appActions().addDeployLog(line);
  deployActions().appendLogs([{ line }]);
}
export const userLog = (level: LogLevel, key: string, params: Record<string, string | number> = {}) =>
  appActions().addLog({ level, message: t(key, params) });
export const secondsSince = (since: number) => ((Date.now() - since) / 1000).toFixed(1);
