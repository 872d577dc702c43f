// The back-end calls of the two update stores.
import { getVersion, invoke, listen, type UnlistenFn } from '../../bridge/ipc';
import { EVENTS, type EventName, type EventPayload } from '../../bridge/events';
import type {
  LogEvent,
  MigrationEvent,
  NpmInstallProgress,
  ProgressEvent,
  SnapshotProgress,
  UpdateProgress,
} from '../../bridge/types';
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

const subscribe = <E extends EventName>(event: E, fn: (p: EventPayload<E>) => void): Promise<UnlistenFn> =>
  listen(event, (e) => fn(e.payload));

export const updatesApi = {
  isDeployed: () => invoke('is_vostrelk_deployed'),
  // True once a start, when an interrupted upgrade's earlier tool was put back.
  takeRestoredUpgrade: () => invoke('take_restored_upgrade'),
  installPath: async () => {
    const p = await invoke('get_install_path').catch(() => null);
    if (p) return p;
    return `${await invoke('get_home_dir')}/revirizirer`;
  },
  checkCli: (manifestJson: string) => invoke('check_cli_update', { manifestJson }),
  resetDownloadCancel: () => invoke('reset_file_download_cancel'),
  downloadToFile: (url: string, destPath: string, sha256: string, step: number) =>
    invoke('download_to_file', { url, destPath, sha256, step }),
  cancelFileDownload: () => invoke('cancel_file_download'),
  selectNpmSource: (candidates: unknown[], npmrcPath: string) =>
    invoke('select_best_deploy_source', {
      sourceType: 'npm',
      candidates,
      npmrcPath,
      sampleBytes: 1_048_576,
    }),
  speedTest: (url: string) => invoke('test_network_speed', { url, timeoutMs: 25_000, sampleBytes: 1_048_576 }),
  installTiered: (args: TieredArgs) => invoke('install_cli_upgrade_tiered', { ...args }),
  switchToSnapshot: () => invoke('request_upgrade_snapshot_switch'),
  cancelNpm: () => invoke('cancel_npm_install'),
  onDeployProgress: (fn: (p: ProgressEvent) => void) => subscribe(EVENTS.deployProgress, fn),
  onMigration: (fn: (p: MigrationEvent) => void) => subscribe(EVENTS.migration, fn),
  onLog: (fn: (p: LogEvent) => void) => subscribe(EVENTS.deployLog, fn),
  onNpmProgress: (fn: (p: NpmInstallProgress) => void) => subscribe(EVENTS.npmProgress, fn),
  onSnapshotProgress: (fn: (p: SnapshotProgress) => void) => subscribe(EVENTS.snapshotProgress, fn),

  appVersion: () => invoke('get_app_version').catch(() => getVersion()),
  platformKey: () => invoke('get_platform_key'),
  unionId: () => invoke('get_union_id_cmd'),
  pcid: () => invoke('generate_pcid'),
  vinfo: (args: { s: string; v: string; a: number; u: number; p: string; lang: string }) =>
    invoke('check_update_vinfo', args),
  compareVersions: (a: string, b: string) => invoke('compare_versions', { a, b }),
  tempDir: () => invoke('get_temp_dir'),
  downloadUpdate: (url: string, savePath: string, expectedMd5: string) =>
    invoke('download_update', { url, savePath, expectedMd5 }),
  cancelDownload: () => invoke('cancel_download'),
  installUpdate: (filePath: string) => invoke('install_update', { filePath }),
  onUpdateProgress: (fn: (p: UpdateProgress) => void) => subscribe(EVENTS.updateProgress, fn),
  onTrayCheckUpdate: (fn: () => void) => subscribe(EVENTS.trayCheckUpdate, () => fn()),
};
