import type { ReactNode } from 'react';

interface ProgressBarProps {
  // 0 to 100; undefined draws an indeterminate bar.
  value?: number;
  label?: ReactNode;
  // The figure on the right: "42%" by default, or e.g. "12.3 MB / 30 MB · 2.1 MB/s".
  detail?: ReactNode;
  tone?: 'primary' | 'success' | 'danger';
  testId?: string;
  // A reading refreshed on a timer (a gauge) jumps to its new value: easing it in would draw a
  // dozen frames at every refresh of an otherwise idle window. Progress of a task moves smoothly.
  gauge?: boolean;
}

export function clampPercent(v: number | undefined): number {
  if (v === undefined || !Number.isFinite(v)) return 0;
  return Math.min(100, Math.max(0, v));
}

export function ProgressBar({ value, label, detail, tone = 'primary', testId, gauge = false }: ProgressBarProps) {
  const pct = clampPercent(value);
  const indeterminate = value === undefined;
  return (
    <div
      className="ui-progress"
      data-tone={tone}
      data-indeterminate={indeterminate}
      data-gauge={gauge || undefined}
      data-testid={testId}
    >
      {(label || detail !== null) && (
        <div className="ui-progress-row">
          <span>{label}</span>
          <span>{detail ?? (indeterminate ? '' : `${Math.round(pct)}%`)}</span>
        </div>
      )}
      <div
        className="ui-progress-track"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={indeterminate ? undefined : Math.round(pct)}
      >
        <div className="ui-progress-fill" style={{ width: `${pct}%` }} />
      </div>
    </div>
  );
}
