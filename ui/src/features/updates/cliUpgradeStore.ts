// The tool's own upgrade: check against the CDN manifest, the node download, the tiered install.
import { create } from 'zustand';
import type { UnlistenFn } from '../../bridge/ipc';
import { errorText } from '../../bridge/errors';
import { reportEvent, track } from '../analytics/analytics';
import { writeAppLog } from '../app/appService';
import { fetchCdnManifest } from '../config/remoteConfig';
import { getDeploySources } from '../deploy/sources';
import { t } from '../i18n/store';
import { updatesApi } from './updatesApi';
import {
  initialStages,
  onNpmProgress,
  onSnapshotProgress,
  onUpgradeLog,
  runningTier,
  type UpgradeStages,
} from './upgradeStages';
import {
  type ComponentUpdate,
  componentDestination,
  isCancelText,
  mainComponent,
  readCliCheck,
  snapshotSwitchOffered,
  snapshotPreferred,
} from './updateRules';

export type CliPhase =
  'idle' | 'checking' | 'available' | 'prompt' | 'downloading' | 'installing' | 'success' | 'error';

export interface CliUpgradeData {
  hasUpdate: boolean;
  components: ComponentUpdate[];
  totalDownloadSize: number;
  manifestJson: string;
  phase: CliPhase;
  downloadProgress: number;
  downloadSpeed: number;
  currentComponent: string;
  errorMessage: string;
  // The npm tier is working now: only then can it be switched away from or cancelled.
  npmInstalling: boolean;
  // The install's step and each tier's stage; kept after a failure as what was tried.
  stages: UpgradeStages;
}

export const initialCliUpgrade = (): CliUpgradeData => ({
  hasUpdate: false,
  components: [],
  totalDownloadSize: 0,
  manifestJson: '',
  phase: 'idle',
  downloadProgress: 0,
  downloadSpeed: 0,
  currentComponent: '',
  errorMessage: '',
  npmInstalling: false,
  stages: initialStages(),
});

export interface CliUpgradeActions {
  checkForUpdate(): Promise<void>;
  revalidate(): Promise<void>;
  showPrompt(): void;
  startUpgrade(): Promise<void>;
  cancelDownload(): Promise<void>;
  switchToSnapshot(): Promise<void>;
  cancelInstall(): Promise<void>;
  dismiss(): void;
  retry(): void;
  reset(): void;
}

function log(line: string) {
  console.info(`[cli-upgrade] ${line}`);
  writeAppLog(`[cli-upgrade] ${line}`);
}

// The progress subscription outlives no upgrade.
let progressSub: UnlistenFn | null = null;
function dropProgress() {
  progressSub?.();
  progressSub = null;
}

const MIGRATION_EVENTS: Record<string, [number, string]> = {
  attempt: [280, 'attempt'],
  completed: [281, 'completed'],
  failed: [282, 'failed'],
  skipped: [283, 'skipped'],
  not_needed: [283, 'skipped'],
  anomaly: [284, 'anomaly'],
};

export const useCliUpgradeStore = create<CliUpgradeData & { actions: CliUpgradeActions }>((set, get) => {
  const fail = (error: string) => {
    set({ phase: 'error', errorMessage: error, npmInstalling: false });
    reportEvent(273);
    track('cn_cli_upgrade_tiered', { status: 'fail', error });
    reportEvent(150);
    track('cli_upgrade', { action: 'fail', error });
  };

  async function registryChoice(
    installDir: string,
    w: string | undefined,
  ): Promise<{ url: string | null; kbps: number }> {
    const candidates = getDeploySources().npm.map((c) => ({
      ...c,
      sampleUrl: w ? `${c.url.replace(/\/+$/, '')}/vostrelk/-/vostrelk-${w}.tgz` : undefined,
    }));
    if (!candidates.length) return { url: null, kbps: 0 };
    try {
      const r = await updatesApi.selectNpmSource(candidates, `${installDir}/tools/vostrelk/.npmrc`);
      return { url: r.url, kbps: r.speedKbps };
    } catch (e) {
      log(t('cli_upgrade.npm_source_failed', { error: errorText(e) }));
      return { url: null, kbps: 0 };
    }
  }

  async function snapshotSpeed(url: string | undefined): Promise<number> {
    if (!url) return 0;
    try {
      const r = await updatesApi.speedTest(url);
      return r?.reachable ? r.speed_kbps : 0;
    } catch {
      return 0;
    }
  }

  async function runInstall(paths: Record<string, string>, installDir: string) {
    const { components, manifestJson } = get();
    let firstAttempt = true;
    set({ stages: initialStages() });
    const follow = (change: (s: UpgradeStages) => UpgradeStages) => set({ stages: change(get().stages) });
    // The offer and the cancel follow the tier that is running, not the one chosen first.
    const followTier = (change: (s: UpgradeStages) => UpgradeStages) => {
      const stages = change(get().stages);
      set({ stages, npmInstalling: runningTier(stages) === 'npm' });
    };
    const watchers = await Promise.all([
      updatesApi.onLog((e) => follow((s) => onUpgradeLog(s, e))).catch(() => null),
      updatesApi.onNpmProgress((e) => followTier((s) => onNpmProgress(s, e))).catch(() => null),
      updatesApi.onSnapshotProgress((e) => followTier((s) => onSnapshotProgress(s, e))).catch(() => null),
    ]);
    const migration = await updatesApi
      .onMigration(({ outcome, detail }) => {
        const m = MIGRATION_EVENTS[outcome];
        if (!m) return;
        reportEvent(m[0]);
        track('cn_layout_migration', { outcome: m[1], detail });
        if (outcome === 'attempt' && firstAttempt) {
          firstAttempt = false;
          reportEvent(290);
          track('cn_legacy_layout_detected', { detail });
        }
      })
      .catch(() => null);
    try {
      const node = components.find((c) => c.name === 'node');
      const tool = components.find((c) => c.name === 'vostrelk');
      const nodeArchive = paths.node ?? null;
      const registry = await registryChoice(installDir, tool?.target_version);
      const snapshot = await snapshotSpeed(tool?.download_url);
      const useCdnSnapshot = snapshotPreferred(registry.kbps, snapshot);
      log(
        `registry=${registry.url ?? '(official)'} mirror=${registry.kbps} snapshot=${snapshot} cdn=${useCdnSnapshot}`,
      );
      set({ npmInstalling: !useCdnSnapshot });
      return await updatesApi.installTiered({
        manifestJson,
        installDir,
        nodeArchive,
        targetNodeVersion: nodeArchive && node ? node.target_version : null,
        registry: registry.url,
        isMember: true,
        useCdnSnapshot,
        snapshotArchive: null,
      });
    } finally {
      migration?.();
      for (const w of watchers) w?.();
      set({ npmInstalling: false });
    }
  }

  const actions: CliUpgradeActions = {
    async checkForUpdate() {
      const { phase } = get();
      if (phase !== 'idle' && phase !== 'error') return;
      try {
        if ((await updatesApi.isDeployed()) === false) {
          set({ phase: 'idle', hasUpdate: false });
          return;
        }
      } catch {
        // an unanswered deployment check does not stop the update check
      }
      set({ phase: 'checking' });
      try {
        const manifestJson = await fetchCdnManifest();
        const answer = await updatesApi.checkCli(manifestJson);
        log(`check: ${JSON.stringify(answer)}`);
        const r = readCliCheck(answer);
        if (!r) log('check: not an answer of the check, taken as no update');
        if (r?.has_update)
          set({
            hasUpdate: true,
            components: r.components,
            totalDownloadSize: r.total_download_size,
            manifestJson,
            phase: 'available',
          });
        else set({ phase: 'idle', hasUpdate: false });
      } catch (e) {
        log(`check failed: ${errorText(e)}`);
        set({ phase: 'idle', hasUpdate: false });
      }
    },

    async revalidate() {
      const { phase, manifestJson } = get();
      if (phase !== 'available' || !manifestJson) return;
      try {
        const r = readCliCheck(await updatesApi.checkCli(manifestJson));
        // An unreadable reply says nothing: the known update stays.
        if (!r || get().phase !== 'available') return;
        if (r.has_update) set({ components: r.components, totalDownloadSize: r.total_download_size });
        else set(initialCliUpgrade());
      } catch {
        // the known update stays
      }
    },

    showPrompt() {
      if (get().hasUpdate) set({ phase: 'prompt' });
    },

    async startUpgrade() {
      const { components, totalDownloadSize } = get();
      if (!components.length) return;
      reportEvent(271);
      track('cn_cli_upgrade_tiered', { path: 'member_snapshot', status: 'start' });
      dropProgress();
      await updatesApi.resetDownloadCancel().catch(() => undefined);
      set({ phase: 'downloading', downloadProgress: 0, downloadSpeed: 0, errorMessage: '' });
      reportEvent(148);
      const names = components.map((c) => c.name).join(',');
      track('cli_upgrade', { action: 'start', components: names, total_size: totalDownloadSize });
      const sub = await updatesApi
        .onDeployProgress((p) => {
          if (get().phase === 'downloading') set({ downloadProgress: p.percent, downloadSpeed: p.speed_kbps ?? 0 });
        })
        .catch(() => null);
      progressSub = sub;
      try {
        const installDir = await updatesApi.installPath();
        const downloads = `${installDir}/downloads`;
        const paths: Record<string, string> = {};
        // The tool itself arrives through the back end's tiers; only Node.js is fetched here.
        for (const [i, c] of components.entries()) {
          if (c.name !== 'node') continue;
          set({ currentComponent: c.name, downloadProgress: 0 });
          const dest = componentDestination(downloads, c);
          const r = await updatesApi.downloadToFile(c.download_url, dest, c.sha256, 10 + i);
          if (!r?.success || !r.verified) throw new Error(t('cli_upgrade.download_failed', { component: c.name }));
          paths[c.name] = r.path || dest;
        }
        if (get().phase !== 'downloading') return;
        dropProgress();
        set({ phase: 'installing', downloadProgress: 100 });
        const r = await runInstall(paths, installDir);
        if (r.success) {
          set({ phase: 'success' });
          reportEvent(272);
          track('cn_cli_upgrade_tiered', { status: 'success' });
          reportEvent(149);
          track('cli_upgrade', { action: 'success', components: r.updated_components.join(',') });
          log(`success: ${r.updated_components.join(',')}`);
        } else if (r.error && isCancelText(r.error)) {
          set({ phase: 'available' });
          track('cli_upgrade', { action: 'cancel_install' });
        } else {
          log(`failed: ${r.error ?? ''}`);
          fail(r.error || t('cli_upgrade.upgrade_failed_generic'));
        }
      } catch (e) {
        dropProgress();
        const text = errorText(e);
        log(`exception: ${text}`);
        // A cancel already returned the store to "available"; the failing download must not do it again.
        if (get().phase === 'available') return;
        if (text === 'cancelled') {
          set({ phase: 'available', downloadProgress: 0, downloadSpeed: 0, currentComponent: '' });
          return;
        }
        const component = get().currentComponent;
        fail(component ? t('cli_upgrade.component_error', { error: text, component }) : text);
      }
    },

    async cancelDownload() {
      if (get().phase !== 'downloading') return;
      await updatesApi.cancelFileDownload().catch(() => undefined);
      dropProgress();
      set({ phase: 'available', downloadProgress: 0, downloadSpeed: 0 });
      reportEvent(151);
      track('cli_upgrade', { action: 'cancel' });
    },

    async switchToSnapshot() {
      const { phase, npmInstalling, components, stages } = get();
      if (phase !== 'installing' || !npmInstalling || !snapshotSwitchOffered(components, stages.tiers)) return;
      set({ npmInstalling: false });
      await updatesApi.switchToSnapshot().catch((e) => log(`snapshot switch failed: ${errorText(e)}`));
      await updatesApi.cancelNpm().catch(() => undefined);
    },

    // The back end puts the kept tool back and starts its gateway; the answer is a cancel.
    async cancelInstall() {
      const { phase, npmInstalling } = get();
      if (phase !== 'installing' || !npmInstalling) return;
      set({ npmInstalling: false });
      await updatesApi.cancelNpm().catch((e) => log(`npm cancel failed: ${errorText(e)}`));
      track('cli_upgrade', { action: 'cancel_install' });
    },

    dismiss() {
      const { phase } = get();
      if (phase === 'success') set({ phase: 'idle', hasUpdate: false, components: [], errorMessage: '' });
      else if (phase === 'prompt' || phase === 'error') set({ phase: 'available', errorMessage: '' });
    },

    retry() {
      set({ phase: 'prompt', errorMessage: '', downloadProgress: 0 });
    },

    reset() {
      dropProgress();
      set(initialCliUpgrade());
    },
  };
  return { ...initialCliUpgrade(), actions };
});

export const cliUpgradeActions = () => useCliUpgradeStore.getState().actions;
export const useCliUpgradeActions = () => useCliUpgradeStore((s) => s.actions);
export const useCliPhase = () => useCliUpgradeStore((s) => s.phase);
export const useUpgradeStages = () => useCliUpgradeStore((s) => s.stages);

// For the dashboard: the target version of a pending tool upgrade, null when none is waiting.
export const useCliUpgradeAvailable = () =>
  useCliUpgradeStore((s) =>
    s.hasUpdate && (s.phase === 'available' || s.phase === 'idle')
      ? (mainComponent(s.components)?.target_version ?? '')
      : null,
  );
export const openCliUpgradeDialog = () => cliUpgradeActions().showPrompt();
