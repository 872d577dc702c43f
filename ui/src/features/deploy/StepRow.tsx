import { useEffect, useState } from 'react';
import { useT } from '../i18n/store';
import { STEPS, useCurrentStep, useRunStatus, useStepStatus } from './deployStore';

const ICON = { pending: '○', running: '◔', success: '✓', failed: '✕' };

export function StepRow() {
  const t = useT();
  const status = useStepStatus();
  const run = useRunStatus();
  const current = useCurrentStep();
  const [lit, setLit] = useState(0);
  useEffect(() => {
    if (run !== 'idle') return;
    const id = setInterval(() => setLit((n) => (n + 1) % (STEPS.length + 1)), 1200);
    return () => clearInterval(id);
  }, [run]);
  const highlighted = run === 'idle' ? lit : current;
  return (
    <ol className="step-row">
      {STEPS.map((s, i) => (
        <li key={s.id} data-status={status[i]} className={s.id === highlighted ? 'active' : ''}>
          <span className="step-icon">{ICON[status[i]]}</span>
          <span className="step-label">{t(s.key)}</span>
        </li>
      ))}
    </ol>
  );
}
