// What the tiered install is doing, from the back end's events: the current step line and,
// for each tier in the order it ran (dependency snapshot, npm), the stage it reached and how
// it ended. The dialog shows it while installing and, after a failure, as what was tried.
import type { LogEvent, NpmInstallProgress, SnapshotProgress } from '../../bridge/types';
import type { TFunction } from '../i18n/store';

export type TierName = 'snapshot' | 'npm';
export type TierOutcome = 'running' | 'done' | 'failed' | 'cancelled';

export interface TierState {
  tier: TierName;
  // The last working stage the tier reported ("downloading", "installing", …).
  stage: string;
  outcome: TierOutcome;
  percent: number;
  count: number;
  current: string | null;
}

export interface UpgradeStages {
  // The upgrade's last step line, shown as the log shows it.
  step: LogEvent | null;
  tiers: TierState[];
}

export const initialStages = (): UpgradeStages => ({ step: null, tiers: [] });

const ENDINGS: Record<string, TierOutcome> = { done: 'done', failed: 'failed', cancelled: 'cancelled' };

function withTier(s: UpgradeStages, tier: TierName, stage: string, patch: Partial<TierState>): UpgradeStages {
  const outcome = ENDINGS[stage] ?? 'running';
  const at = s.tiers.findIndex((x) => x.tier === tier);
  const before: TierState = at >= 0 ? s.tiers[at] : { tier, stage: '', outcome, percent: 0, count: 0, current: null };
  // A tier started again (the snapshot after npm was switched away from) counts as running anew.
  const next: TierState = { ...before, ...patch, outcome, stage: outcome === 'running' ? stage : before.stage };
  const tiers = at >= 0 ? s.tiers.map((x, i) => (i === at ? next : x)) : [...s.tiers, next];
  return { ...s, tiers };
}

const NPM_STEP = 'cli_upgrade.npm_upgrade_vostrelk';

export function onSnapshotProgress(s: UpgradeStages, p: SnapshotProgress): UpgradeStages {
  const next = withTier(s, 'snapshot', p.stage, p.stage in ENDINGS ? {} : { percent: p.percent });
  // The npm step's line belongs to npm: once the snapshot runs it no longer says what happens.
  return next.step?.i18n_key === NPM_STEP ? { ...next, step: null } : next;
}

export function onNpmProgress(s: UpgradeStages, p: NpmInstallProgress): UpgradeStages {
  // A run that did not finish left nothing installed, whatever it had counted.
  const ended = p.stage === 'failed' || p.stage === 'cancelled';
  return withTier(
    s,
    'npm',
    p.stage,
    p.stage === 'done'
      ? {}
      : ended
        ? { count: 0, current: null }
        : { count: p.installedCount, current: p.currentPackage },
  );
}

// The tier that is working now, if any: the last one to have started that has not ended.
export function runningTier(s: UpgradeStages): TierName | null {
  for (let i = s.tiers.length - 1; i >= 0; i--) if (s.tiers[i].outcome === 'running') return s.tiers[i].tier;
  return null;
}

// Only the upgrade's own step lines; the installers' lines in between stay in the log.
export function onUpgradeLog(s: UpgradeStages, e: LogEvent): UpgradeStages {
  return e.i18n_key?.startsWith('cli_upgrade.') ? { ...s, step: e } : s;
}

function stageText(x: TierState, t: TFunction): string {
  if (!x.stage) return '';
  if (x.tier === 'snapshot') {
    const pct = x.stage === 'extracting' || x.stage === 'downloading' ? Math.round(Math.min(x.percent, 100)) : 0;
    return `${t(`deploy.install_stage_${x.stage}`)}${pct > 0 ? ` ${pct}%` : ''}`;
  }
  if (x.stage === 'installing')
    return `${t('deploy.install_npm_installed', { count: x.count })}${x.current ? ` · ${x.current}` : ''}`;
  return t(`deploy.install_npm_${x.stage}`);
}

// One line per tier: its name, the stage it reached and, once it ended, how.
export function tierLine(x: TierState, t: TFunction): string {
  // An npm run that did not finish left nothing installed: it names how it ended, not a count.
  const unfinished = x.tier === 'npm' && (x.outcome === 'failed' || x.outcome === 'cancelled');
  const stage = unfinished ? '' : stageText(x, t);
  const parts = [stage, x.outcome === 'running' ? '' : t(`cli_upgrade.tier_${x.outcome}`)].filter(Boolean);
  return `${t(`cli_upgrade.tier_${x.tier}`)}：${parts.join(' · ')}`;
}
