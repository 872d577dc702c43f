import { Fragment, memo, useEffect } from 'react';
import { create } from 'zustand';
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

// The beat lives apart from the row: a tick wakes only the step and the arrow whose light it
// changes, never the row or the page around it.
const useBeat = create<{ tick: number }>(() => ({ tick: 0 }));
export const marqueeTick = () => useBeat.setState((s) => ({ tick: s.tick + 1 }));
const marqueeFromStart = () => useBeat.setState({ tick: 0 });

// Whether step `id` is highlighted: by the marquee while no run is on, else the run's current step.
export function useStepLit(id: number): boolean {
  const run = useRunStatus();
  const current = useCurrentStep();
  return useBeat((s) => (run === 'idle' ? marqueeAt(s.tick).lit : current) === id);
}

// Whether the arrow behind step `id` is lit: always once the step is `done`, else by the marquee
// while no run is on.
export function useArrowLit(id: number, done: boolean): boolean {
  const run = useRunStatus();
  return useBeat((s) => done || (run === 'idle' && marqueeAt(s.tick).arrow === id));
}

const Step = memo(function Step({ id, status, label }: { id: number; status: StepStatus; label: string }) {
  const active = useStepLit(id);
  return (
    <li data-status={status} className={active ? 'active' : ''}>
      <span className="step-icon">{ICON[status]}</span>
      <span className="step-label" data-text={label}>
        {label}
      </span>
    </li>
  );
});

const Arrow = memo(function Arrow({ id, done }: { id: number; done: boolean }) {
  const lit = useArrowLit(id, done);
  return (
    <li className="step-arrow" aria-hidden data-lit={lit || undefined}>
      →
    </li>
  );
});

export function StepRow() {
  const t = useT();
  const status = useStepStatus();
  const run = useRunStatus();
  // Only while no run is on and the window is shown: a hidden window draws no marquee.
  useEffect(() => {
    if (run !== 'idle') return;
    return everyWhileShown(marqueeTick, HALF_BEAT_MS);
  }, [run]);
  // Each visit starts the marquee from its first beat.
  useEffect(marqueeFromStart, []);
  return (
    <ol className="step-row">
      {STEPS.map((s, i) => (
        <Fragment key={s.id}>
          <Step id={s.id} status={status[i]} label={t(s.key)} />
          {i < STEPS.length - 1 && <Arrow id={s.id} done={status[i] === 'success'} />}
        </Fragment>
      ))}
    </ol>
  );
}
