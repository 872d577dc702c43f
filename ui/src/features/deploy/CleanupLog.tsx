import { logLineText, useLanguage } from '../i18n/store';
import { useWizardLogs } from './deployStore';

// What the uninstall reports while the old deployment is removed.
export function CleanupLog() {
  const language = useLanguage();
  const logs = useWizardLogs();
  if (logs.length === 0) return null;
  return (
    <ul className="cleanup-log" data-testid="cleanup-log">
      {logs.map((e, i) => (
        <li key={i}>{logLineText(e, language)}</li>
      ))}
    </ul>
  );
}
