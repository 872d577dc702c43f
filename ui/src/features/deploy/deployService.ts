import { invoke, listen, pickFolder, type UnlistenFn } from '../../bridge/ipc';
import type { CleanupResult, DependencyStatus, DiskEntry, ErrorEvent, LogEvent, NpmInstallProgress, PlatformInfo, ProgressEvent, SnapshotProgress, SystemResources } from '../../bridge/types';
import { isTieredDeployEnabled } from '../../shared/brand';
import { delay, errorText, formatSize } from '../../shared/format';
import { reportEvent, track } from '../analytics/analytics';
import { appActions, useAppStore } from '../app/appStore';
import { logLineText, t } from '../i18n/store';
import { fetchCdnManifest, getManifestUrl, type Manifest } from '../config/remoteConfig';
import { deployActions, MIN_FREE_BYTES, STEP_DONE, useDeployStore } from './deployStore';
import { cdnJoin, cdnTestUrl, getDeploySources, manifestPackage, nodeArchiveUrl, platformKey, SAMPLE_BYTES, type SelectedDeploySource, type TierSelection } from './sources';

const DIR = 'revirizirer';
const GiB = 1024 ** 3;

export function normaliseInstallPath(raw: string): string {
  const p = raw.trim().replace(/[\\/]+$/, '');
  const last = p.split(/[\\/]/).pop();
  if (last === DIR) return p;
  return `${p}${p.includes('\\') ? '\\' : '/'}${DIR}`;
}

// Root matches every path, so only another mount that prefixes the path can beat the first disk.
export function diskForPath(disks: DiskEntry[], path: string): DiskEntry | undefined {
  return disks.find((d) => d.mount_point !== '/' && path.startsWith(d.mount_point)) ?? disks[0];
}

async function defaultInstallPath(): Promise<string> {
  try {
    const p = await invoke<string>('get_install_path');
    if (p) return p;
    return `${await invoke<string>('get_home_dir')}/${DIR}`;
  } catch {
    return '/opt/vostrelk';
  }
}

const homeDir = () => invoke<string>('get_home_dir').catch(() => '/tmp');

export async function openPage(): Promise<void> {
  const a = deployActions();
  let path: string;
  try {
    const disks = JSON.parse(await invoke<string>('get_disk_info')) as DiskEntry[];
    if (!Array.isArray(disks)) throw new Error('disk list is not a list');
    if (disks.length === 0) {
      path = await defaultInstallPath();
    } else if (disks[0].mount_point === '/') path = `${await homeDir()}/${DIR}`;
    else path = `${disks[0].mount_point}\\${DIR}`;
    a.set({ disks, diskFree: disks[0]?.free_bytes ?? 0, diskTotal: disks[0]?.total_bytes ?? 0 });
  } catch {
    path = `${await homeDir()}/${DIR}`;
    a.set({ disks: [], diskFree: 200 * GiB, diskTotal: 500 * GiB });
  }
  setInstallPath(path);
}

export function setInstallPath(path: string): void {
  appActions().updateDeploymentConfig({ installPath: path });
  const disk = diskForPath(useDeployStore.getState().disks, path);
  deployActions().set(disk ? { diskFree: disk.free_bytes, diskTotal: disk.total_bytes, diskError: '' } : { diskError: '' });
}

export async function chooseFolder(): Promise<void> {
  const chosen = await pickFolder(t('deploy.form_select_dir')).catch(() => null);
  if (chosen) setInstallPath(normaliseInstallPath(chosen));
}

export function subscribeDeployEvents(): () => void {
  const a = deployActions();
  const undo: UnlistenFn[] = [];
  let gone = false;
  const add = <T>(name: string, fn: (p: T) => void) =>
    listen<T>(name, (e) => fn(e.payload)).then(
      (u) => (gone ? u() : undo.push(u)),
      () => undefined,
    );
  void add<LogEvent>('deploy:log', (e) => {
    a.appendLog(e);
    appActions().addDeployLog(logLineText(e, t));
  });
  void add<ProgressEvent>('deploy:progress', (e) => a.progress(e));
  void add<ErrorEvent>('deploy:error', (e) => {
    appActions().addDeployLog(`❌ 错误: ${e.message}`);
    appActions().addLog({ level: 'error', message: e.message });
  });
  void add<NpmInstallProgress>('deploy:npm-progress', (e) => a.set({ npmProgress: e }));
  void add<SnapshotProgress>('deploy:snapshot-progress', (e) => a.set({ snapshotProgress: e }));
  return () => {
    gone = true;
    undo.forEach((u) => u());
  };
}

const userLog = (level: 'info' | 'success' | 'warning' | 'error', key: string, params = {}) =>
  appActions().addLog({ level, message: t(key, params) });
const seconds = (since: number) => ((Date.now() - since) / 1000).toFixed(1);

export async function startDeploy(): Promise<void> {
  const a = deployActions();
  const { diskFree } = useDeployStore.getState();
  if (diskFree < MIN_FREE_BYTES) {
    a.set({ diskError: t('deploy.disk_insufficient', { required: formatSize(MIN_FREE_BYTES), available: formatSize(diskFree) }) });
    return;
  }
  reportEvent(14);
  track('deploy_start', { is_redeploy: false });
  a.resetRun();
  appActions().clearDeployLogs();
  a.set({ runStatus: 'running', startedAt: Date.now() });
  userLog('info', 'deploy.flow_start');
  try {
    await removeOldDeployment();
    const started = Date.now();
    await runEnvStep();
    appActions().addDeployLog(`⏱️ [步骤1 环境检测] 总耗时: ${seconds(started)}s`);
    if (isTieredDeployEnabled()) a.set({ waitingForUser: true });
    else await delay(5000);
  } catch (e) {
    failRun(e);
  }
}

function failRun(e: unknown): void {
  userLog('error', 'deploy.flow_exception', { error: errorText(e) });
  reportEvent(56);
  deployActions().set({ runStatus: 'failed' });
}

async function removeOldDeployment(): Promise<void> {
  if (!(await invoke<boolean>('is_vostrelk_deployed').catch(() => false))) return;
  const a = deployActions();
  a.set({ cleanupOpen: true, cleanupText: t('deploy.flow_detecting_old') });
  userLog('info', 'deploy.flow_cleaning_old');
  a.set({ cleanupText: t('deploy.flow_uninstalling_old') });
  try {
    const r = await invoke<CleanupResult>('cleanup_vostrelk');
    if (!r.success) throw new Error(r.error ?? '');
    a.set({ cleanupText: t('deploy.flow_cleanup_done', { count: r.total_cleaned }) });
    userLog('success', 'deploy.flow_cleanup_done_log');
  } catch (e) {
    a.set({ cleanupText: t('deploy.flow_cleanup_partial_fail') });
    userLog('warning', 'deploy.flow_cleanup_partial_fail_log', { error: errorText(e) });
  }
  await delay(2000);
  a.set({ cleanupOpen: false });
}

function platformDetail(p: PlatformInfo): string {
  const os = p.os === 'macos' ? 'macOS' : p.os === 'windows' ? 'Windows' : p.os;
  return `${os} (${p.arch === 'arm64' ? 'ARM64' : 'x64'})`;
}

async function checkDependency(name: 'node' | 'vostrelk'): Promise<void> {
  const a = deployActions();
  let r: DependencyStatus;
  try {
    r = await invoke<DependencyStatus>('check_dependency', { name });
  } catch {
    r = { installed: false, version: null, meets_requirement: false, system_available: false };
  }
  appActions().setDependency(name, r);
  let detail = t('deploy.env_not_installed');
  if (r.installed) {
    detail = r.version ?? '';
    if (name === 'node' && r.system_available && !r.meets_requirement) detail += ` (${t('deploy.env_need_deploy_node')})`;
    else if (!r.meets_requirement) detail += t('deploy.env_need_upgrade');
  }
  a.setRow(name, r.installed && r.meets_requirement ? 'pass' : 'warn', detail);
  if (name === 'node') reportEvent(r.installed ? 18 : 19);
  else if (r.installed) reportEvent(20);
}

export async function runEnvStep(): Promise<void> {
  const a = deployActions();
  const stepStart = Date.now();
  a.setStep(1, 'running');
  a.set({ statusText: 'deploy.env_detecting' });
  userLog('info', 'deploy.env_start');
  reportEvent(15);
  track('deploy_env_check', { status: 'start' });

  a.setRow('platform', 'running');
  try {
    const p = await invoke<PlatformInfo>('detect_platform');
    appActions().setPlatform(p);
    if (p.os !== 'windows') appActions().updateVostrelkConfig({ shellIntegration: true });
    a.setRow('platform', 'pass', platformDetail(p));
  } catch {
    appActions().setPlatform({ os: 'macos', arch: 'arm64', os_version: '' });
    a.setRow('platform', 'pass', t('deploy.env_detected'));
  }

  try {
    const r = await invoke<SystemResources>('get_system_resources');
    const gb = r.memory_total_bytes / GiB;
    a.setRow('memory', gb >= 8 ? 'pass' : 'warn', `${gb.toFixed(1)} GB${gb >= 8 ? '' : t('deploy.env_memory_warn')}`);
  } catch {
    a.setRow('memory', 'warn', t('deploy.env_cannot_detect'));
  }

  const free = useDeployStore.getState().diskFree;
  const freeText = `${(free / GiB).toFixed(1)} GB`;
  if (free >= MIN_FREE_BYTES) a.setRow('disk', 'pass', freeText);
  else a.setRow('disk', 'fail', `${freeText} (${t('deploy.env_disk_required', { size: '2.0 GB' })})`);

  await checkDependency('node');
  await checkDependency('vostrelk');

  try {
    const manifest = JSON.parse(await fetchCdnManifest()) as Manifest;
    a.set({ manifest });
    reportEvent(30);
  } catch {
    reportEvent(31);
  }

  const netStart = Date.now();
  reportEvent(21);
  let tier: TierSelection | null = null;
  try {
    tier = await selectTierSources(SAMPLE_BYTES);
  } catch (e) {
    appActions().addDeployLog(`智能选路异常: ${errorText(e)}`);
  }
  if (!tier) {
    for (const id of ['route_node', 'route_npm']) {
      if (useDeployStore.getState().envRows.find((r) => r.id === id)?.status !== 'pass') a.setRow(id, 'fail', t('deploy.env_unreachable'));
    }
  }
  await measureCdn(tier);
  appActions().addDeployLog(`⏱️ [环境检测] 网络测速: ${seconds(netStart)}s | 总耗时: ${seconds(stepStart)}s`);

  a.set({ statusText: 'deploy.env_done' });
  a.setStep(1, 'success');
  a.raiseOverall(STEP_DONE[1]);
  userLog('success', 'deploy.env_done');
  reportEvent(16);
  const deps = useAppStore.getState().dependencies;
  track('deploy_env_check', { status: 'done', node_installed: !!deps.node?.installed, vostrelk_installed: !!deps.vostrelk?.installed });
}

export function cancelDeploy(navigateHome: () => void): void {
  const { currentStep } = useDeployStore.getState();
  reportEvent(54);
  track('deploy_cancel', { at_stage: `step_${currentStep}`, reason: 'user_cancel' });
  deployActions().set({ runStatus: 'failed', waitingForUser: false });
  userLog('error', 'deploy.flow_cancelled');
  appActions().updateSystemStatus({ isRunning: false });
  navigateHome();
}

interface SpeedResult {
  reachable: boolean;
  speed_kbps: number;
  latency_ms: number;
}

async function measureCdn(tier: TierSelection | null): Promise<void> {
  const { manifest } = useDeployStore.getState();
  const p = useAppStore.getState().platform ?? { os: 'macos', arch: 'arm64', os_version: '' };
  let cdn: SpeedResult = { reachable: false, speed_kbps: 0, latency_ms: 0 };
  try {
    cdn = (await invoke<SpeedResult | null>('test_network_speed', {
      url: cdnTestUrl(manifest, p.os, p.arch),
      timeoutMs: 25_000,
      sampleBytes: SAMPLE_BYTES,
      fallbackUrls: [await getManifestUrl()],
    })) ?? cdn;
  } catch (e) {
    appActions().addDeployLog(`CDN线路测速异常: ${errorText(e)}`);
  }
  let cdnNode = 0;
  const nodePkg = manifestPackage(manifest, 'node', platformKey(p.os, p.arch));
  if (nodePkg) {
    try {
      const r = await invoke<SpeedResult>('test_network_speed', { url: cdnJoin(nodePkg.url), timeoutMs: 25_000, sampleBytes: SAMPLE_BYTES });
      if (r?.reachable) cdnNode = r.speed_kbps;
    } catch (e) {
      appActions().addDeployLog(`CDN node 测速异常: ${errorText(e)}`);
    }
  }
  const nodeKbps = tier?.node.speedKbps ?? 0;
  const npmKbps = tier?.npm.speedKbps ?? 0;
  appActions().addDeployLog(`Node.js 线路: 镜像 ${nodeKbps.toFixed(0)} KB/s | CDN ${cdnNode.toFixed(0)} KB/s`);
  appActions().addDeployLog(`npm 线路: 镜像 ${npmKbps.toFixed(0)} KB/s | CDN ${cdn.speed_kbps.toFixed(0)} KB/s`);
  appActions().setNetworkTest({
    officialReachable: false,
    officialSpeedKbps: 0,
    cdnReachable: cdn.reachable,
    cdnSpeedKbps: cdn.speed_kbps,
    installStrategy: 'none',
    freeBestNodeKbps: nodeKbps,
    freeBestNpmKbps: npmKbps,
    freeBestSpeedKbps: Math.min(nodeKbps, npmKbps),
    cdnNodeSpeedKbps: cdnNode,
  });
  reportEvent(cdn.speed_kbps < 1024 ? 26 : 27);
  reportEvent(22);
  track('deploy_net_check', { status: 'done', official_speed_kb: 0, cdn_speed_kb: cdn.speed_kbps, selected_line: 'free' });
}

// A found selection is kept for the run; a miss is tried again by the next caller.
export async function selectTierSources(sampleBytes?: number, updateRows = true): Promise<TierSelection | null> {
  const a = deployActions();
  const known = useDeployStore.getState().tier;
  if (known) return known;
  const sources = getDeploySources();
  if (!sources.node.length || !sources.npm.length) {
    appActions().addDeployLog(`⚠️ 可用下载源不足（Node.js ${sources.node.length} 个，npm ${sources.npm.length} 个），跳过分层择优`);
    return null;
  }
  a.set({ statusText: 'deploy.tier_selecting' });
  const { manifest } = useDeployStore.getState();
  const p = useAppStore.getState().platform;
  const v = manifest?.node?.version;
  const w = manifest?.vostrelk_with_deps?.version;
  const nodeCandidates = sources.node.map((c) => ({ ...c, sampleUrl: p && v ? nodeArchiveUrl(c.url, v, p.os, p.arch) : undefined }));
  const npmCandidates = sources.npm.map((c) => ({ ...c, sampleUrl: w ? `${c.url.replace(/\/+$/, '')}/vostrelk/-/vostrelk-${w}.tgz` : undefined }));
  const installPath = useAppStore.getState().deploymentConfig.installPath;

  const pick = async (row: string, args: Record<string, unknown>) => {
    if (updateRows) a.setRow(row, 'running', t('deploy.env_route_probing'));
    const r = await invoke<SelectedDeploySource>('select_best_deploy_source', { ...args, ...(sampleBytes ? { sampleBytes } : {}) });
    if (updateRows) a.setRow(row, 'pass', t('deploy.env_route_done'));
    for (const c of r.probed ?? [])
      appActions().addDeployLog(c.reachable ? `  ${c.url}: ${c.latencyMs}ms, ${c.speedKbps.toFixed(0)} KB/s` : `  ${c.url}: 不可达`);
    appActions().addDeployLog(`✅ ${args.sourceType} 选用: ${r.url}`);
    return r;
  };
  const node = await pick('route_node', { sourceType: 'node', candidates: nodeCandidates });
  const npm = await pick('route_npm', { sourceType: 'npm', candidates: npmCandidates, npmrcPath: `${installPath}/tools/vostrelk/.npmrc` });
  for (const r of [node, npm]) {
    if (Number.isInteger(r.eventId) && r.eventId > 0) {
      reportEvent(r.eventId);
      track('deploy_source_selected', { source_type: r.sourceType, source_key: r.url, event_id: r.eventId });
    }
  }
  const tier = { node, npm };
  a.set({ tier });
  return tier;
}
