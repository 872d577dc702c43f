import { Fragment, useEffect, useState } from 'react';
import './deploy.css';
import { useT } from '../i18n/store';
import { STEPS, useCurrentStep, useRunStatus, useStepStatus } from './deployStore';

const ICON = { pending: '○', running: '◔', success: '✓', failed: '✕' };

export function StepRow() {
  const t = useT();
  const status = useStepStatus();
  const run = useRunStatus();
  const current = useCurrentStep();
  const [lit, setLit] = useState(0);
  const [arrow, setArrow] = useState(0);
  useEffect(() => {
    if (run !== 'idle') return;
    const id = setInterval(() => setLit((n) => (n + 1) % (STEPS.length + 1)), 1200);
    return () => clearInterval(id);
  }, [run]);
  // The arrow behind the highlighted step lights a little after it.
  useEffect(() => {
    const id = setTimeout(() => setArrow(lit), 600);
    return () => clearTimeout(id);
  }, [lit]);
  const highlighted = run === 'idle' ? lit : current;
  const arrowLit = run === 'idle' ? arrow : 0;
  return (
    <ol className="step-row">
      {STEPS.map((s, i) => (
        <Fragment key={s.id}>
          <li data-status={status[i]} className={s.id === highlighted ? 'active' : ''}>
            <span className="step-icon">{ICON[status[i]]}</span>
            <span className="step-label">{t(s.key)}</span>
          </li>
          {i < STEPS.length - 1 && (
            <li className="step-arrow" aria-hidden data-lit={s.id === arrowLit || status[i] === 'success' || undefined}>
              →
            </li>
          )}
        </Fragment>
      ))}
    </ol>
  );
}
