import { Fragment, useEffect, useState } from 'react';
import './deploy.css';
import { everyWhileShown } from '../../shared/whileShown';
import { useT } from '../i18n/store';
import { STEPS, useCurrentStep, useRunStatus, useStepStatus } from './deployStore';

const ICON = { pending: '○', running: '◔', success: '✓', failed: '✕', skipped: '–' };
// Every 1.2 s the next step lights up, and the arrow behind it 0.6 s later: one tick every 0.6 s.
const HALF_BEAT_MS = 600;

// What the marquee shows after `tick` half beats: the lit step (0: none) and the lit arrow.
export function marqueeAt(tick: number): { lit: number; arrow: number } {
  const beat = (n: number) => Math.floor(n / 2) % (STEPS.length + 1);
  return { lit: beat(tick), arrow: tick === 0 ? 0 : beat(tick - 1) };
}

export function StepRow() {
  const t = useT();
  const status = useStepStatus();
  const run = useRunStatus();
  const current = useCurrentStep();
  const [tick, setTick] = useState(0);
  // Only while no run is on and the window is shown: a hidden window draws no marquee.
  useEffect(() => {
    if (run !== 'idle') return;
    return everyWhileShown(() => setTick((n) => n + 1), HALF_BEAT_MS);
  }, [run]);
  const { lit, arrow } = marqueeAt(tick);
  const highlighted = run === 'idle' ? lit : current;
  const arrowLit = run === 'idle' ? arrow : 0;
  return (
    <ol className="step-row">
      {STEPS.map((s, i) => (
        <Fragment key={s.id}>
          <li data-status={status[i]} className={s.id === highlighted ? 'active' : ''}>
            <span className="step-icon">{ICON[status[i]]}</span>
            <span className="step-label" data-text={t(s.key)}>
              {t(s.key)}
            </span>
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
