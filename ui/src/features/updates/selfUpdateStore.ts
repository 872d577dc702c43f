// The application's own update: the update-information check, the package download and the hand-over.
import { create } from 'zustand';
import type { UnlistenFn } from '../../bridge/ipc';
import { BrandConfig } from '../../shared/brand';
import { errorText } from '../../bridge/errors';
import { delay } from '../../shared/format';
import { readText, StorageKeys, writeText } from '../../shared/storage';
import { toast } from '../../shared/toast';
import { reportEvent, track } from '../analytics/analytics';
import { t } from '../i18n/store';
import { updatesApi } from './updatesApi';
import { mapUpdateError, savePathFor } from './updateRules';

export type SelfPhase =
  'idle' | 'checking' | 'prompt' | 'skipped' | 'downloading' | 'verifying' | 'installing' | 'error';

export interface SelfUpdateData {
  hasUpdate: boolean;
  remoteVersion: string;
  localVersion: string;
  releaseNotes: string;
  releaseDate: string;
  packageUrl: string;
  packageMd5: string;
  packageSize: number;
  upgradePhase: SelfPhase;
  downloadProgress: number;
  downloadedBytes: number;
  totalBytes: number;
  downloadSpeed: number;
  errorMessage: string;
}

export const initialSelfUpdate = (): SelfUpdateData => ({
  hasUpdate: false,
  remoteVersion: '',
  localVersion: '',
  releaseNotes: '',
  releaseDate: '',
  packageUrl: '',
  packageMd5: '',
  packageSize: 0,
  upgradePhase: 'idle',
  downloadProgress: 0,
  downloadedBytes: 0,
  totalBytes: 0,
  downloadSpeed: 0,
  errorMessage: '',
});

export interface SelfUpdateActions {
  checkForUpdate(manual: boolean): Promise<void>;
  promptUpgrade(): void;
  skipUpgrade(): void;
  skipVersion(): void;
  retryUpgrade(): void;
  cancelUpgrade(): Promise<void>;
  startUpgrade(): Promise<void>;
  fallbackToWebsite(open: (url: string) => unknown): void;
  reset(): void;
}

// Steps of the hand-over, long enough to read each line.
export const STEP_PAUSES = { verifying: 800, installing: 1500 };

const APP_ID = 701;
export const autoUpdateEnabled = () => readText(StorageKeys.autoUpdate) !== '0';

// A manual check asked for while an automatic one runs would otherwise be dropped: the user
// picked the tray item and nothing came. It runs as soon as the automatic one has ended.
const checks = { runningManual: false, manualWaiting: false };
// Counts the download runs; a run whose number is no longer current has been cancelled or replaced.
const runs = { current: 0 };

let progressSub: UnlistenFn | null = null;
function dropProgress() {
  progressSub?.();
  progressSub = null;
}

export const useSelfUpdateStore = create<SelfUpdateData & { actions: SelfUpdateActions }>((set, get) => {
  const noUpdate = { hasUpdate: false };
  async function runCheck(manual: boolean) {
    try {
      const [localVersion, platform, unionId, pcid] = await Promise.all([
        updatesApi.appVersion(),
        updatesApi.platformKey(),
        updatesApi.unionId().catch(() => 1111),
        updatesApi.pcid().catch(() => ''),
      ]);
      set({ localVersion });
      if (!manual && !autoUpdateEnabled()) {
        set({ upgradePhase: 'idle', ...noUpdate });
        return;
      }
      const product = BrandConfig.api.vinfoProductKeys[platform];
      if (!product) {
        if (manual) toast.info(t('upgrade.platform_not_supported'));
        set({ upgradePhase: 'idle' });
        return;
      }
      const r = await updatesApi.vinfo({
        s: product,
        v: localVersion,
        a: APP_ID,
        u: unionId,
        p: pcid,
        lang: readText(StorageKeys.language) || BrandConfig.i18n.defaultLanguage,
      });
      const d = r.status === 1 ? r.data : null;
      if (!d || (await updatesApi.compareVersions(d.Version_number, localVersion)) <= 0) {
        if (manual) toast.success(t('upgrade.already_latest'));
        set({ upgradePhase: 'idle', ...noUpdate });
        return;
      }
      if (!manual && d.Version_number === readText(StorageKeys.skippedVersion)) {
        set({ upgradePhase: 'idle', ...noUpdate });
        return;
      }
      const found = manual || d.available === 1;
      set({
        hasUpdate: true,
        remoteVersion: d.Version_number,
        releaseNotes: d.Version_description ?? '',
        releaseDate: d.Pubdate ?? '',
        packageUrl: d.Download_silent_url || '',
        packageSize: d.File_size_int ?? 0,
        packageMd5: d.md5 ?? '',
        upgradePhase: found ? 'prompt' : 'idle',
      });
      if (found) track('app_upgrade', { status: 'found', from_version: localVersion, to_version: d.Version_number });
    } catch (e) {
      console.error('[upgrade] check failed:', e);
      if (manual) toast.error(t('upgrade.check_failed'));
      set({ upgradePhase: 'idle', ...noUpdate });
    }
  }

  const actions: SelfUpdateActions = {
    async checkForUpdate(manual) {
      const phase = get().upgradePhase;
      if (phase === 'checking' && manual && !checks.runningManual) checks.manualWaiting = true;
      if (!(phase === 'idle' || (manual && phase === 'skipped'))) return;
      checks.runningManual = manual;
      set({ upgradePhase: 'checking' });
      try {
        await runCheck(manual);
      } finally {
        checks.runningManual = false;
        if (checks.manualWaiting) {
          checks.manualWaiting = false;
          await actions.checkForUpdate(true);
        }
      }
    },

    promptUpgrade() {
      const s = get();
      if (s.hasUpdate && s.upgradePhase === 'idle') set({ upgradePhase: 'prompt' });
    },

    skipUpgrade() {
      reportEvent(75);
      track('app_upgrade', { status: 'skip' });
      set({ upgradePhase: 'skipped' });
    },

    skipVersion() {
      writeText(StorageKeys.skippedVersion, get().remoteVersion);
      reportEvent(172);
      track('app_upgrade', { status: 'skip_version' });
      set({ upgradePhase: 'skipped' });
    },

    // 重试 does what failed again: the download starts over at once, not back at the question.
    retryUpgrade() {
      set({ errorMessage: '', downloadProgress: 0, downloadedBytes: 0, downloadSpeed: 0 });
      void actions.startUpgrade();
    },

    async cancelUpgrade() {
      // The cancelled download answers later; a download started meanwhile must not take its answer.
      runs.current += 1;
      await updatesApi.cancelDownload().catch(() => undefined);
      set({ upgradePhase: 'prompt', downloadProgress: 0, downloadedBytes: 0, downloadSpeed: 0 });
    },

    async startUpgrade() {
      const { packageUrl, packageSize, packageMd5 } = get();
      if (!packageUrl) {
        set({ upgradePhase: 'error', errorMessage: t('upgrade.package_url_empty') });
        return;
      }
      dropProgress();
      const run = ++runs.current;
      const superseded = () => run !== runs.current;
      set({ upgradePhase: 'downloading', downloadProgress: 0, downloadedBytes: 0, totalBytes: packageSize });
      track('app_upgrade', { status: 'downloading' });
      try {
        progressSub = await updatesApi
          .onUpdateProgress((p) =>
            set({
              downloadProgress: p.percent,
              downloadedBytes: p.downloaded,
              totalBytes: p.total,
              downloadSpeed: p.speed_kbps,
            }),
          )
          .catch(() => null);
        const savePath = savePathFor(await updatesApi.tempDir(), packageUrl);
        await updatesApi.downloadUpdate(packageUrl, savePath, packageMd5);
        // The user cancelled while the last bytes arrived: the prompt stays.
        if (superseded() || get().upgradePhase !== 'downloading') return;
        set({ upgradePhase: 'verifying' });
        await delay(STEP_PAUSES.verifying);
        set({ upgradePhase: 'installing' });
        track('app_upgrade', { status: 'done' });
        await delay(STEP_PAUSES.installing);
        await updatesApi.installUpdate(savePath);
      } catch (e) {
        const raw = errorText(e);
        // A cancel has already put the prompt back; its failing download is not an error.
        if (superseded() || get().upgradePhase === 'prompt') return;
        track('app_upgrade', { status: 'fail', error: raw });
        set({ upgradePhase: 'error', errorMessage: t(mapUpdateError(raw)) });
      } finally {
        if (!superseded()) dropProgress();
      }
    },

    fallbackToWebsite(open) {
      reportEvent(171);
      track('app_upgrade', { status: 'fallback_website' });
      open(BrandConfig.website.officialUrl);
    },

    reset() {
      dropProgress();
      checks.manualWaiting = false;
      set(initialSelfUpdate());
    },
  };
  return { ...initialSelfUpdate(), actions };
});

export const selfUpdateActions = () => useSelfUpdateStore.getState().actions;
export const useSelfUpdateActions = () => useSelfUpdateStore((s) => s.actions);
export const useSelfUpdatePhase = () => useSelfUpdateStore((s) => s.upgradePhase);
