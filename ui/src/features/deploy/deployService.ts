import { EVENTS, type EventName, type EventPayload } from '../../bridge/events';
import { invoke, listen, type UnlistenFn } from '../../bridge/ipc';
import type { DependencyStatus, DiskEntry, LogEvent, NpmInstallProgress, PlatformInfo } from '../../bridge/types';
import { isTieredDeployEnabled } from '../../shared/brand';
import { errorText } from '../../bridge/errors';
import { delay, formatSize } from '../../shared/format';
import { reportEvent, track } from '../analytics/analytics';
import { appActions, useAppStore } from '../app/appStore';
import { logLineText, t } from '../i18n/store';
import { frameBatch } from '../../shared/frameBatch';
import { fetchCdnManifest, type Manifest } from '../config/remoteConfig';
import { routeRunLines, secondsSince as seconds, userLog } from './runLog';
import { currentRun, deployActions, MIN_FREE_BYTES, runGoesOn, STEP_DONE, useDeployStore } from './deployStore';
import { openConfigStep } from './configStep';
import { runDownloadStep, runInstallStep } from './installSteps';
import { SAMPLE_BYTES, type TierSelection } from './sources';
import { measureCdn, selectTierSources } from './tierSelection';

const DIR = 'revirizirer';
const GiB = 1024 ** 3;

export function normaliseInstallPath(raw: string): string {
  const p = raw.trim().replace(/[\\/]+$/, '');
  const last = p.split(/[\\/]/).pop();
  if (last === DIR) return p;
  return `${p}${p.includes('\\') ? '\\' : '/'}${DIR}`;
}

// The disk that holds the path: the longest mount point that is the path or one of its folders.
// The list comes sorted by free space, so its first entry is only the roomiest disk, not the path's.
export function diskForPath(disks: DiskEntry[], path: string): DiskEntry | undefined {
  const holds = (mount: string) => {
    const m = mount.replace(/[\\/]+$/, '');
    return m === '' || path === m || path.startsWith(`${m}/`) || path.startsWith(`${m}\\`);
  };
  let best: DiskEntry | undefined;
  for (const d of disks)
    if (holds(d.mount_point) && (!best || d.mount_point.length > best.mount_point.length)) best = d;
  return best;
}

async function defaultInstallPath(): Promise<string> {
  try {
    const p = await invoke('get_install_path');
    if (p) return p;
    return `${await invoke('get_home_dir')}/${DIR}`;
  } catch {
    return '/opt/vostrelk';
  }
}

const homeDir = () => invoke('get_home_dir').catch(() => '/tmp');

// The page is entered fresh: whatever an earlier run left is dropped. A run still under way when
// the page mounts (the wizard re-rendered around it) is kept.
export async function openPage(): Promise<void> {
  const a = deployActions();
  if (useDeployStore.getState().runStatus !== 'running') a.dropRun();
  let path: string;
  try {
    const disks = JSON.parse(await invoke('get_disk_info')) as DiskEntry[];
    if (!Array.isArray(disks)) throw new Error('disk list is not a list');
    if (disks.length === 0) {
      path = await defaultInstallPath();
    } else if (disks[0].mount_point === '/') path = `${await homeDir()}/${DIR}`;
    else path = `${disks[0].mount_point}\\${DIR}`;
    a.set({ disks });
  } catch {
    path = `${await homeDir()}/${DIR}`;
    a.set({ disks: [] });
  }
  setInstallPath(path);
}

// What a run started in the back end ends with it: a download (also one that receives nothing) and
// an npm install, so that none of it goes on behind the next run.
function stopBackEndWork(): void {
  void invoke('cancel_file_download').catch(() => undefined);
  void invoke('cancel_npm_install').catch(() => undefined);
}

// Nothing of a run outlives the page; the steps still awaiting the back end stop at their next
// boundary.
export function leavePage(): void {
  if (useDeployStore.getState().runStatus === 'running') stopBackEndWork();
  deployActions().dropRun();
}

// The back end takes only an absolute install path: a relative one would land wherever the
// application happens to run. The form says so itself instead of starting a run the back end refuses.
export function installPathRefusal(path: string): string | null {
  return path.startsWith('/') ? null : t('deploy.path_not_absolute');
}

export function setInstallPath(path: string): void {
  appActions().updateDeploymentConfig({ installPath: path });
  const disk = diskForPath(useDeployStore.getState().disks, path);
  const pathError = installPathRefusal(path) ?? '';
  deployActions().set({ diskFree: disk?.free_bytes ?? null, diskTotal: disk?.total_bytes ?? null, pathError });
}

export async function chooseFolder(): Promise<void> {
  // The picker opens where the current path is.
  const defaultPath = useAppStore.getState().deploymentConfig.installPath;
  const chosen = await invoke('plugin:dialog.open', {
    options: { directory: true, title: t('deploy.form_select_dir'), defaultPath },
  }).catch(() => null);
  if (chosen) setInstallPath(normaliseInstallPath(chosen));
}

// The first sign of work starts the npm timing.
function reportNpmStage(e: NpmInstallProgress): void {
  const { npmStartedAt } = useDeployStore.getState();
  if ((e.stage === 'resolving' || e.stage === 'installing') && !npmStartedAt) {
    deployActions().set({ npmStartedAt: Date.now() });
    reportEvent(252);
    track('cn_npm_install', { status: 'start' });
  } else if (e.stage === 'done') {
    reportEvent(253);
    track('cn_npm_install', { status: 'done', duration_ms: Date.now() - npmStartedAt });
  } else if (e.stage === 'failed') {
    const tail = (e.message ?? '').slice(-2000);
    reportEvent(254);
    track('cn_npm_install', { status: 'fail', duration_ms: Date.now() - npmStartedAt, error: tail });
    reportEvent(255);
    track('cn_npm_fail_tail', { error_tail: tail, stage: e.stage });
  }
}

export function subscribeDeployEvents(): () => void {
  const a = deployActions();
  const undo: UnlistenFn[] = [];
  let gone = false;
  const add = <E extends EventName>(name: E, fn: (p: EventPayload<E>) => void) =>
    listen(name, (e) => fn(e.payload)).then(
      (u) => (gone ? u() : undo.push(u)),
      () => undefined,
    );
  // A flood of lines must not freeze the page: they are taken once a frame.
  const lines = frameBatch<LogEvent>((batch) => {
    a.appendLogs(batch);
    for (const e of batch) appActions().addDeployLog(logLineText(e), true);
  });
  void add(EVENTS.deployLog, (e) => lines.push(e));
  routeRunLines((e) => lines.push(e));
  void add(EVENTS.deployProgress, (e) => a.progress(e));
  // Stages of a run that has ended are not shown: its panel holds still behind the failure.
  const live = () => useDeployStore.getState().runStatus === 'running';
  void add(EVENTS.deployError, (e) => {
    appActions().addDeployLog(t('deploy.run.error_event', { message: e.message }));
    appActions().addLog({ level: 'error', message: e.message });
  });
  void add(EVENTS.npmProgress, (e) => {
    if (live()) a.set({ npmProgress: e });
    reportNpmStage(e);
  });
  void add(EVENTS.snapshotProgress, (e) => live() && a.set({ snapshotProgress: e }));
  return () => {
    gone = true;
    routeRunLines(null);
    undo.forEach((u) => u());
    lines.flush();
  };
}

// A relative path or too little room stops the start before anything is asked or removed.
function pathRefuses(): boolean {
  const refusal = installPathRefusal(useAppStore.getState().deploymentConfig.installPath);
  if (refusal) {
    deployActions().set({ pathError: refusal });
    return true;
  }
  // Space that could not be measured refuses nothing; the environment check says it is unknown.
  const { diskFree } = useDeployStore.getState();
  if (diskFree === null || diskFree >= MIN_FREE_BYTES) return false;
  deployActions().set({
    pathError: t('deploy.disk_insufficient', {
      required: formatSize(MIN_FREE_BYTES),
      available: formatSize(diskFree),
    }),
  });
  return true;
}

// The start button. A deploy on a deployed machine first removes all of it (the configuration
// with its keys, the channels, the workspace and skills, the tool): the user is asked before.
export async function requestDeploy(): Promise<void> {
  if (pathRefuses()) return;
  if (await invoke('is_vostrelk_deployed').catch(() => false)) {
    deployActions().set({ removalConfirm: true });
    return;
  }
  await startDeploy();
}

export function keepDeployment(): void {
  deployActions().set({ removalConfirm: false });
}

export async function confirmRemoval(): Promise<void> {
  deployActions().set({ removalConfirm: false });
  await startDeploy();
}

export function closeCleanupPanel(): void {
  deployActions().set({ cleanupOpen: false });
}

export async function startDeploy(): Promise<void> {
  const a = deployActions();
  if (pathRefuses()) return;
  reportEvent(14);
  track('deploy_start', { is_redeploy: false });
  a.resetRun();
  appActions().clearDeployLogs();
  a.set({ runStatus: 'running', startedAt: Date.now() });
  const run = currentRun();
  userLog('info', 'deploy.flow_start');
  try {
    await removeOldDeployment();
    if (!runGoesOn(run)) return;
    const started = Date.now();
    const online = await runEnvStep();
    if (!runGoesOn(run) || !online) return;
    appActions().addDeployLog(t('deploy.run.env_time', { secs: seconds(started) }));
  } catch (e) {
    failRun(e, run);
    return;
  }
  await afterEnvironment(run);
}

// Step 1 is done: the tiered flow waits for the user's "开始下载", the other goes on by itself.
async function afterEnvironment(run: number): Promise<void> {
  if (isTieredDeployEnabled()) {
    deployActions().set({ waitingForUser: true });
    return;
  }
  await delay(5000);
  if (runGoesOn(run)) await continueAfterEnvironment();
}

function failRun(e: unknown, run: number): void {
  if (!runGoesOn(run)) return;
  userLog('error', 'deploy.flow_exception', { error: errorText(e) });
  reportEvent(56);
  deployActions().fail(errorText(e));
}

async function removeOldDeployment(): Promise<void> {
  if (!(await invoke('is_vostrelk_deployed').catch(() => false))) return;
  const a = deployActions();
  a.set({ cleanupOpen: true, cleanupText: t('deploy.flow_detecting_old') });
  userLog('info', 'deploy.flow_cleaning_old');
  a.set({ cleanupText: t('deploy.flow_uninstalling_old') });
  try {
    const r = await invoke('cleanup_vostrelk');
    if (!r.success) {
      const entries = r.remaining ?? [];
      if (entries.length) a.set({ cleanupLeft: { entries, count: Math.max(r.remaining_count ?? 0, entries.length) } });
      throw new Error(r.error ?? '');
    }
    a.set({ cleanupText: t('deploy.flow_cleanup_done', { count: r.total_cleaned }) });
    userLog('success', 'deploy.flow_cleanup_done_log');
  } catch (e) {
    // What stays is named in the panel, which stays until the user closes it; the run goes on.
    a.set({ cleanupText: t('deploy.flow_cleanup_partial_fail'), cleanupError: errorText(e) });
    userLog('warning', 'deploy.flow_cleanup_partial_fail_log', { error: errorText(e) });
    return;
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
    r = await invoke('check_dependency', { name });
  } catch {
    r = { installed: false, version: null, meets_requirement: false, system_available: false };
  }
  appActions().setDependency(name, r);
  let detail = t('deploy.env_not_installed');
  if (r.installed) {
    detail = r.version ?? '';
    if (name === 'node' && r.system_available && !r.meets_requirement)
      detail += ` (${t('deploy.env_need_deploy_node')})`;
    else if (!r.meets_requirement) detail += t('deploy.env_need_upgrade');
  }
  a.setRow(name, r.installed && r.meets_requirement ? 'pass' : 'warn', detail);
  if (name === 'node') reportEvent(r.installed ? 18 : 19);
  else if (r.installed) reportEvent(20);
}

// True when step 1 ended; false when it waits for the network (or the run was left).
export async function runEnvStep(): Promise<boolean> {
  const a = deployActions();
  const run = currentRun();
  const stepStart = Date.now();
  a.setStep(1, 'running');
  a.set({ statusText: 'deploy.env_detecting' });
  userLog('info', 'deploy.env_start');
  reportEvent(15);
  track('deploy_env_check', { status: 'start' });

  a.setRow('platform', 'running');
  try {
    const p = await invoke('detect_platform');
    appActions().setPlatform(p);
    if (p.os !== 'windows') appActions().updateVostrelkConfig({ shellIntegration: true });
    a.setRow('platform', 'pass', platformDetail(p));
  } catch {
    appActions().setPlatform({ os: 'macos', arch: 'arm64', os_version: '' });
    a.setRow('platform', 'pass', t('deploy.env_detected'));
  }

  try {
    const r = await invoke('get_system_resources');
    const gb = r.memory_total_bytes / GiB;
    a.setRow('memory', gb >= 8 ? 'pass' : 'warn', `${gb.toFixed(1)} GB${gb >= 8 ? '' : t('deploy.env_memory_warn')}`);
  } catch {
    a.setRow('memory', 'warn', t('deploy.env_cannot_detect'));
  }

  const free = useDeployStore.getState().diskFree;
  const freeText = `${((free ?? 0) / GiB).toFixed(1)} GB`;
  if (free === null) a.setRow('disk', 'warn', t('deploy.env_cannot_detect'));
  else if (free >= MIN_FREE_BYTES) a.setRow('disk', 'pass', freeText);
  else a.setRow('disk', 'fail', `${freeText} (${t('deploy.env_disk_required', { size: '2.0 GB' })})`);

  await checkDependency('node');
  await checkDependency('vostrelk');

  if (!(await checkNetwork(run, stepStart))) return false;
  finishEnvStep();
  return true;
}

// The manifest (when not yet loaded), the download routes and the CDN. False when the step cannot
// end: the version list could not be read (nothing says what to install), or no line answered
// (neither mirror route nor the CDN). It then waits on "重新检测网络" instead of offering a
// download that cannot work.
async function checkNetwork(run: number, stepStart: number): Promise<boolean> {
  const a = deployActions();
  if (!useDeployStore.getState().manifest) {
    try {
      const manifest = JSON.parse(await fetchCdnManifest()) as Manifest;
      if (!manifest?.node?.version || !manifest?.vostrelk_with_deps?.version) throw new Error('no versions');
      a.set({ manifest });
      reportEvent(30);
    } catch (e) {
      reportEvent(31);
      appActions().addDeployLog(t('deploy.run.versions_failed', { error: errorText(e) }));
    }
  }
  if (!runGoesOn(run)) return false;
  if (!useDeployStore.getState().manifest) {
    a.set({ offline: true, statusText: 'deploy.manifest_unreadable' });
    userLog('error', 'deploy.manifest_unreadable_detail');
    return false;
  }

  const netStart = Date.now();
  reportEvent(21);
  let tier: TierSelection | null = null;
  try {
    tier = await selectTierSources(SAMPLE_BYTES);
  } catch (e) {
    appActions().addDeployLog(t('deploy.run.routing_failed', { error: errorText(e) }));
  }
  if (!runGoesOn(run)) return false;
  for (const id of ['route_node', 'route_npm']) {
    const row = useDeployStore.getState().envRows.find((r) => r.id === id);
    if (row?.status !== 'pass' && row?.status !== 'fail') a.setRow(id, 'fail', t('deploy.env_unreachable'));
  }
  const cdnReachable = await measureCdn(tier);
  if (!runGoesOn(run)) return false;
  appActions().addDeployLog(t('deploy.run.network_time', { network: seconds(netStart), secs: seconds(stepStart) }));
  if (!tier && !cdnReachable) {
    a.set({ offline: true, statusText: 'deploy.network_error_title' });
    userLog('error', 'deploy.network_both_unreachable');
    return false;
  }
  return true;
}

function finishEnvStep(): void {
  const a = deployActions();
  a.set({ statusText: 'deploy.env_done', offline: false });
  a.setStep(1, 'success');
  a.raiseOverall(STEP_DONE[1]);
  userLog('success', 'deploy.env_done');
  reportEvent(16);
  const deps = useAppStore.getState().dependencies;
  track('deploy_env_check', {
    status: 'done',
    node_installed: !!deps.node?.installed,
    vostrelk_installed: !!deps.vostrelk?.installed,
  });
}

// "重新检测网络": the routes are probed again; once one answers, step 1 ends as it would have.
export async function recheckNetwork(): Promise<void> {
  const run = currentRun();
  const a = deployActions();
  a.set({ offline: false, statusText: 'deploy.env_detecting' });
  for (const id of ['route_node', 'route_npm']) a.setRow(id, 'pending', '');
  try {
    if (!(await checkNetwork(run, Date.now())) || !runGoesOn(run)) return;
    finishEnvStep();
  } catch (e) {
    failRun(e, run);
    return;
  }
  await afterEnvironment(run);
}

export function cancelDeploy(navigateHome: () => void): void {
  const { currentStep } = useDeployStore.getState();
  reportEvent(54);
  track('deploy_cancel', { at_stage: `step_${currentStep}`, reason: 'user_cancel' });
  stopBackEndWork();
  deployActions().fail(t('deploy.flow_cancelled'));
  userLog('error', 'deploy.flow_cancelled');
  appActions().updateSystemStatus({ isRunning: false });
  navigateHome();
}

export async function continueAfterEnvironment(): Promise<void> {
  deployActions().set({ waitingForUser: false });
  const run = currentRun();
  try {
    let started = Date.now();
    const downloaded = await runDownloadStep();
    if (currentRun() !== run) return;
    appActions().addDeployLog(t('deploy.run.download_time', { secs: seconds(started) }));
    if (downloaded !== 'completed' || !runGoesOn(run)) return;
    started = Date.now();
    const installed = await runInstallStep();
    if (currentRun() !== run) return;
    appActions().addDeployLog(t('deploy.run.install_time', { secs: seconds(started) }));
    if (!installed || !runGoesOn(run)) return;
    await openConfigStep();
  } catch (e) {
    failRun(e, run);
  }
}
