import { Fragment, memo, useEffect, useRef } from 'react';
import './deploy.css';
import { everyWhileShown } from '../../shared/whileShown';
import { useT } from '../i18n/store';
import { STEPS, useCurrentStep, useRunStatus, useStepStatus, type StepStatus } from './deployStore';

const ICON = { pending: '○', running: '◔', success: '✓', failed: '✕', skipped: '–' };
// Every 1.2 s the next step lights up, and the arrow behind it 0.6 s later: one tick every 0.6 s.
const HALF_BEAT_MS = 600;

// What the marquee shows after `tick` half beats: the lit step (0: none) and the lit arrow.
export function marqueeAt(tick: number): { lit: number; arrow: number } {
  const beat = (n: number) => Math.floor(n / 2) % (STEPS.length + 1);
  return { lit: beat(tick), arrow: tick === 0 ? 0 : beat(tick - 1) };
}

// The marquee lights its marks on the row's own elements (`data-marquee`, an attribute React never
// writes): a tick costs two attribute changes and the repaint of what they light, never a render.
// Through React each tick woke the scheduler, a render and a commit twice a second, several times
// what the repaint itself costs.
function lightMarquee(row: HTMLElement): () => void {
  let tick = 0;
  let lit: Element[] = [];
  const stop = everyWhileShown(() => {
    const { lit: step, arrow } = marqueeAt(++tick);
    const want = [row.querySelector(`[data-step="${step}"]`), row.querySelector(`[data-arrow="${arrow}"]`)].filter(
      (el): el is Element => el !== null,
    );
    for (const el of lit) if (!want.includes(el)) el.removeAttribute('data-marquee');
    for (const el of want) if (!lit.includes(el)) el.setAttribute('data-marquee', '');
    lit = want;
  }, HALF_BEAT_MS);
  return () => {
    stop();
    for (const el of lit) el.removeAttribute('data-marquee');
  };
}

// The run's current step is lit (the marquee lights steps only while no run is on).
const Step = memo(function Step({ id, status, label }: { id: number; status: StepStatus; label: string }) {
  const run = useRunStatus();
  const active = useCurrentStep() === id && run !== 'idle';
  return (
    <li data-step={id} data-status={status} className={active ? 'active' : ''}>
      <span className="step-icon">{ICON[status]}</span>
      <span className="step-label" data-text={label}>
        {label}
      </span>
    </li>
  );
});

// The arrow behind a finished step stays lit.
const Arrow = memo(function Arrow({ id, done }: { id: number; done: boolean }) {
  return (
    <li className="step-arrow" aria-hidden data-arrow={id} data-lit={done || undefined}>
      →
    </li>
  );
});

export function StepRow() {
  const t = useT();
  const status = useStepStatus();
  const run = useRunStatus();
  const row = useRef<HTMLOListElement>(null);
  // Only while no run is on and the window is shown (a hidden window draws no marquee); each visit,
  // and each return to no run, starts from the first beat.
  useEffect(() => {
    if (run !== 'idle' || !row.current) return;
    return lightMarquee(row.current);
  }, [run]);
  return (
    <ol className="step-row" ref={row}>
      {STEPS.map((s, i) => (
        <Fragment key={s.id}>
          <Step id={s.id} status={status[i]} label={t(s.key)} />
          {i < STEPS.length - 1 && <Arrow id={s.id} done={status[i] === 'success'} />}
        </Fragment>
      ))}
    </ol>
  );
}
