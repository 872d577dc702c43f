import { logLineText, useLanguage } from '../i18n/store';
import { useWizardLogs } from './deployStore';

// The run's log lines as the back end sent them: all of them, or only the newest `last`.
export function RunLog({ last, testId, className }: { last?: number; testId: string; className?: string }) {
  const language = useLanguage();
  const all = useWizardLogs();
  const logs = last === undefined ? all : all.slice(-last);
  if (logs.length === 0) return null;
  return (
    <ul className={`cleanup-log${className ? ` ${className}` : ''}`} data-testid={testId}>
      {logs.map((e, i) => (
        <li key={i}>{logLineText(e, language)}</li>
      ))}
    </ul>
  );
}
