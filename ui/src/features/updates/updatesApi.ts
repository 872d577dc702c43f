// The back-end calls of the two update stores.
import { getVersion, invoke, listen, type UnlistenFn } from '../../bridge/ipc';
import type { LogEvent, NpmInstallProgress, ProgressEvent, SnapshotProgress } from '../../bridge/types';
import type { SelectedDeploySource } from '../deploy/sources';
import type { ComponentUpdate } from './updateRules';

export interface CliCheckResult {
  has_update: boolean;
  components: ComponentUpdate[];
  total_download_size: number;
}
export interface TieredResult {
  success: boolean;
  updated_components: string[];
  error: string | null;
}
export interface TieredArgs {
  manifestJson: string;
  installDir: string;
  nodeArchive: string | null;
  targetNodeVersion: string | null;
  registry: string | null;
  isMember: boolean;
  useCdnSnapshot: boolean;
  snapshotArchive: null;
}
export interface VinfoData {
  Version_number: string;
  Version_description: string;
  Pubdate: string;
  Download_url: string;
  Download_silent_url: string;
  File_size_int?: number | null;
  available: number;
  md5?: string | null;
}
export interface VinfoAnswer {
  status: number;
  data: VinfoData | null;
}
export interface UpdateProgress {
  downloaded: number;
  total: number;
  percent: number;
  speed_kbps: number;
}
export interface MigrationEvent {
  outcome: string;
  detail: string;
}
interface SpeedResult {
  reachable: boolean;
  speed_kbps: number;
}

const subscribe = <T>(event: string, fn: (p: T) => void): Promise<UnlistenFn> => listen<T>(event, (e) => fn(e.payload));

export const updatesApi = {
  isDeployed: () => invoke<boolean>('is_vostrelk_deployed'),
  // True once a start, when an interrupted upgrade's earlier tool was put back.
  takeRestoredUpgrade: () => invoke<boolean>('take_restored_upgrade'),
  installPath: async () => {
    const p = await invoke<string | null>('get_install_path').catch(() => null);
    if (p) return p;
    return `${await invoke<string>('get_home_dir')}/revirizirer`;
  },
  checkCli: (manifestJson: string) => invoke<CliCheckResult>('check_cli_update', { manifestJson }),
  resetDownloadCancel: () => invoke<null>('reset_file_download_cancel'),
  downloadToFile: (url: string, destPath: string, sha256: string, step: number) =>
    invoke<{ success: boolean; path: string; verified: boolean }>('download_to_file', { url, destPath, sha256, step }),
  cancelFileDownload: () => invoke<null>('cancel_file_download'),
  selectNpmSource: (candidates: unknown[], npmrcPath: string) =>
    invoke<SelectedDeploySource>('select_best_deploy_source', {
      sourceType: 'npm',
      candidates,
      npmrcPath,
      sampleBytes: 1_048_576,
    }),
  speedTest: (url: string) =>
    invoke<SpeedResult | null>('test_network_speed', { url, timeoutMs: 25_000, sampleBytes: 1_048_576 }),
  installTiered: (args: TieredArgs) => invoke<TieredResult>('install_cli_upgrade_tiered', { ...args }),
  switchToSnapshot: () => invoke<null>('request_upgrade_snapshot_switch'),
  cancelNpm: () => invoke<null>('cancel_npm_install'),
  onDeployProgress: (fn: (p: ProgressEvent) => void) => subscribe<ProgressEvent>('deploy:progress', fn),
  onMigration: (fn: (p: MigrationEvent) => void) => subscribe<MigrationEvent>('cn:migration-event', fn),
  onLog: (fn: (p: LogEvent) => void) => subscribe<LogEvent>('deploy:log', fn),
  onNpmProgress: (fn: (p: NpmInstallProgress) => void) => subscribe<NpmInstallProgress>('deploy:npm-progress', fn),
  onSnapshotProgress: (fn: (p: SnapshotProgress) => void) =>
    subscribe<SnapshotProgress>('deploy:snapshot-progress', fn),

  appVersion: () => invoke<string>('get_app_version').catch(() => getVersion()),
  platformKey: () => invoke<string>('get_platform_key'),
  unionId: () => invoke<number>('get_union_id_cmd'),
  pcid: () => invoke<string>('generate_pcid'),
  vinfo: (args: { s: string; v: string; a: number; u: number; p: string; lang: string }) =>
    invoke<VinfoAnswer>('check_update_vinfo', args),
  compareVersions: (a: string, b: string) => invoke<number>('compare_versions', { a, b }),
  tempDir: () => invoke<string>('get_temp_dir'),
  downloadUpdate: (url: string, savePath: string, expectedMd5: string) =>
    invoke<string>('download_update', { url, savePath, expectedMd5 }),
  cancelDownload: () => invoke<null>('cancel_download'),
  installUpdate: (filePath: string) => invoke<null>('install_update', { filePath }),
  onUpdateProgress: (fn: (p: UpdateProgress) => void) => subscribe<UpdateProgress>('update-progress', fn),
  onTrayCheckUpdate: (fn: () => void) => subscribe<unknown>('tray-check-update', () => fn()),
};
