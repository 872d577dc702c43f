import { appActions, type LogLevel } from '../app/appStore';
import { t } from '../i18n/store';

// The wizard writes two logs: the user log (translated texts) and the deploy log (raw lines).
export const deployLog = (line: string) => appActions().addDeployLog(line);
export const userLog = (level: LogLevel, key: string, params: Record<string, string | number> = {}) =>
  appActions().addLog({ level, message: t(key, params) });
export const secondsSince = (since: number) => ((Date.now() - since) / 1000).toFixed(1);
