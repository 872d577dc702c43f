// What the tiered install is doing, from the back end's events: the current step line and,
// for each tier in the order it ran (dependency snapshot, npm), the stage it reached and how
// it ended. The dialog shows it while installing and, after a failure, as what was tried.
import type { LogEvent, NpmInstallProgress, SnapshotProgress } from '../../bridge/types';
import { describeFailure } from '../../shared/failure';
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
  // Why it failed, when its last event said so.
  cause: string | null;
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
  const before: TierState =
    at >= 0 ? s.tiers[at] : { tier, stage: '', outcome, percent: 0, count: 0, current: null, cause: null };
  // A tier started again (the snapshot after npm was switched away from) counts as running anew.
  const next: TierState = { ...before, ...patch, outcome, stage: outcome === 'running' ? stage : before.stage };
  const tiers = at >= 0 ? s.tiers.map((x, i) => (i === at ? next : x)) : [...s.tiers, next];
  return { ...s, tiers };
}

const NPM_STEP = 'cli_upgrade.npm_upgrade_vostrelk';

// The failure in the user's words, without the advice to fall back to npm (the row after it shows
// that), and nothing where the words only repeat that the tier failed.
// eslint-disable-next-line texts/no-cjk-literal -- the back end's own words, matched, never shown
const GENERIC_FAILURES = ['npm 安装失败'];
export function failureCause(message: string | undefined): string | null {
  const why = (message ?? '').replace(/，回落 npm 升级/, '').trim();
  return why && !GENERIC_FAILURES.includes(why) ? describeFailure(why).cause : null;
}

export function onSnapshotProgress(s: UpgradeStages, p: SnapshotProgress): UpgradeStages {
  const next = withTier(
    s,
    'snapshot',
    p.stage,
    p.stage === 'failed'
      ? { cause: failureCause(p.message) }
      : p.stage in ENDINGS
        ? {}
        : { percent: p.percent, cause: null },
  );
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
        ? { count: 0, current: null, cause: p.stage === 'failed' ? failureCause(p.message) : null }
        : { count: p.installedCount, current: p.currentPackage, cause: null },
  );
}

// The tier that is working now, if any: the last one to have started that has not ended.
export function runningTier(s: UpgradeStages): TierName | null {
  for (let i = s.tiers.length - 1; i >= 0; i--) if (s.tiers[i].outcome === 'running') return s.tiers[i].tier;
  return null;
}

// Only the upgrade's own step lines; its notes on the way (cli_upgrade.log.*) and the installers'
// lines in between stay in the log.
export function onUpgradeLog(s: UpgradeStages, e: LogEvent): UpgradeStages {
  const key = e.i18n_key ?? '';
  return key.startsWith('cli_upgrade.') && !key.startsWith('cli_upgrade.log.') ? { ...s, step: e } : s;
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

// One line per tier: its name and the stage it is at while it runs; once it ended, how, and a
// failure's cause. A tier that did not finish is past the stage it was at: that stage is no longer
// what it is doing, and beside the result it would read as still going on.
// After the upgrade as a whole failed (`upgradeFailed`), a tier that installed had its tree taken
// back: it says so rather than that it was done.
export function tierLine(x: TierState, t: TFunction, upgradeFailed = false): string {
  const name = t(`cli_upgrade.tier_${x.tier}`);
  if (upgradeFailed && x.outcome === 'done') return `${name}：${t('cli_upgrade.tier_not_kept')}`;
  if (x.outcome === 'failed' || x.outcome === 'cancelled')
    return `${name}：${t(`cli_upgrade.tier_${x.outcome}`)}${x.outcome === 'failed' && x.cause ? `（${x.cause}）` : ''}`;
  const parts = [stageText(x, t), x.outcome === 'running' ? '' : t(`cli_upgrade.tier_${x.outcome}`)].filter(Boolean);
  return `${name}：${parts.join(' · ')}`;
}
