import { logLineText, useT } from '../i18n/store';
import { useWizardLogs } from './deployStore';

// What the uninstall reports while the old deployment is removed.
export function CleanupLog() {
  const t = useT();
  const logs = useWizardLogs();
  if (logs.length === 0) return null;
  return (
    <ul className="cleanup-log" data-testid="cleanup-log">
      {logs.map((e, i) => (
        <li key={i}>{logLineText(e, t)}</li>
      ))}
    </ul>
  );
}
