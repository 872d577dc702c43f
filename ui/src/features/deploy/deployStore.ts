import { create } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import type {
  CleanupLeftEntry,
  DiskEntry,
  LogEvent,
  NpmInstallProgress,
  PortHolder,
  ProgressEvent,
  SnapshotProgress,
} from '../../bridge/types';
import type { Manifest } from '../config/remoteConfig';
import type { TierSelection } from './sources';
import { initialConfig, type ConfigState } from './configState';
import { appendBounded } from '../../shared/frameBatch';

// 'skipped': the user moved on before the step could check anything; it is not ticked.
export type StepStatus = 'pending' | 'running' | 'success' | 'failed' | 'skipped';
export type RunStatus = 'idle' | 'running' | 'failed' | 'success';
export type RowStatus = 'pending' | 'running' | 'pass' | 'warn' | 'fail';
export interface EnvRow {
  id: string;
  status: RowStatus;
  detail: string;
}

export const STEPS = [
  { id: 1, key: 'deploy.step_env_check' },
  { id: 2, key: 'deploy.step_download' },
  { id: 3, key: 'deploy.step_install' },
  { id: 4, key: 'deploy.step_config' },
  { id: 5, key: 'deploy.step_health_check' },
  { id: 6, key: 'deploy.step_complete' },
];
export const ENV_ROWS = ['platform', 'memory', 'disk', 'node', 'vostrelk', 'route_node', 'route_npm'];
export const MIN_FREE_BYTES = 2 * 1024 ** 3;
export const MAX_WIZARD_LOGS = 201;
// Overall progress at the end of each step.
export const STEP_DONE = [0, 16.67, 33.34, 50, 66.67, 83.34, 100];
const STEP_SHARE = 16.67;
// A download that has sent no progress for this long shows a speed of 0: the figure the back end
// sends is an average since the start, which would keep a stalled transfer looking busy.
export const SPEED_QUIET_MS = 2000;
export const QUIET_SPEED_TEXT = '0.00 MB/s';
// How many of the run's newest log lines the failure dialog shows: enough for both sources of a
// download, with the wizard's own lines among them.
export const FAILURE_LOG_LINES = 12;

export interface Tracker {
  completedBytes: number;
  currentFileSize: number;
  totalBytes: number;
}

export interface DeployData {
  stepStatus: StepStatus[];
  runStatus: RunStatus;
  // Counts the runs: a chain of steps whose run was reset or dropped finds another number here.
  runId: number;
  currentStep: number;
  statusText: string;
  waitingForUser: boolean;
  // Step 1 found no download route: it waits for the user to check the network again.
  offline: boolean;
  // What made the run fail, shown in the failure dialog; empty when nothing was said.
  failure: string;
  // The sources the failing step tried, each once, with what went wrong there.
  failureTries: TriedSource[];
  overall: number;
  downloadBar: number;
  extractBar: number;
  speedText: string;
  lastSpeedAt: number;
  // When the last download progress arrived (0: none in this run).
  lastProgressAt: number;
  tracker: Tracker;
  npmProgress: NpmInstallProgress | null;
  snapshotProgress: SnapshotProgress | null;
  logs: LogEvent[];
  envRows: EnvRow[];
  disks: DiskEntry[];
  // The disk that holds the install path; null while it is not known (the disk list could not
  // be read, or no disk in it holds the path): no figure is shown that was not measured.
  diskFree: number | null;
  diskTotal: number | null;
  // Why the chosen install path cannot be started with: not absolute, or too little room there.
  pathError: string;
  cleanupOpen: boolean;
  cleanupText: string;
  // What the uninstall had to leave; the panel then stays until the user closes it.
  cleanupError: string;
  // The same, entry by entry when the uninstall named them.
  cleanupLeft: { entries: CleanupLeftEntry[]; count: number } | null;
  // A deployed machine is asked before anything of it is removed.
  removalConfirm: boolean;
  startedAt: number;
  manifest: Manifest | null;
  tier: TierSelection | null;
  // Values the steps hand on to later ones.
  nodePath: string;
  vostrelkPath: string;
  cdnInUse: boolean;
  npmStartedAt: number;
  // Skipping while the checks still run must not complete the run twice.
  completionStarted: boolean;
  gateway: GatewayState;
  doctor: DoctorCheckItem[];
  config: ConfigState;
}

export interface GatewayState {
  running: boolean;
  port: number;
  // The health step looked after starting it; a skipped step leaves this off.
  checked?: boolean;
  // Another program on the port, when that is why it did not start.
  takenBy?: PortHolder | null;
}
export interface DoctorCheckItem {
  check: string;
  status: string;
  message: string;
}

function runValues() {
  return {
    stepStatus: STEPS.map((): StepStatus => 'pending'),
    currentStep: 1,
    statusText: '',
    waitingForUser: false,
    offline: false,
    failure: '',
    failureTries: [],
    overall: 0,
    downloadBar: 0,
    extractBar: 0,
    speedText: '',
    lastSpeedAt: 0,
    lastProgressAt: 0,
    tracker: { completedBytes: 0, currentFileSize: 0, totalBytes: 1 },
    npmProgress: null,
    snapshotProgress: null,
    logs: [],
    envRows: ENV_ROWS.map((id): EnvRow => ({ id, status: 'pending', detail: '' })),
    cleanupOpen: false,
    cleanupText: '',
    cleanupError: '',
    cleanupLeft: null,
    removalConfirm: false,
    startedAt: 0,
    manifest: null,
    tier: null,
    nodePath: '',
    vostrelkPath: '',
    cdnInUse: false,
    npmStartedAt: 0,
    completionStarted: false,
    gateway: { running: false, port: 0 },
    doctor: [],
    config: initialConfig(),
  };
}

export function initialDeployData(): DeployData {
  return { ...runValues(), runStatus: 'idle', runId: 0, disks: [], diskFree: null, diskTotal: null, pathError: '' };
}

// Bars only move forward: late or reordered events never pull them back.
export function applyProgress(s: DeployData, e: ProgressEvent, now: number): Partial<DeployData> {
  const percent = Number(e.percent) || 0;
  if (e.step === 3) {
    return {
      extractBar: Math.max(s.extractBar, percent),
      overall: Math.max(s.overall, Math.min(STEP_DONE[2] + (percent / 100) * STEP_SHARE, STEP_DONE[3])),
    };
  }
  const out: Partial<DeployData> = { lastProgressAt: now };
  if (typeof e.speed_kbps === 'number' && now - s.lastSpeedAt >= 500) {
    out.speedText = `${(e.speed_kbps / 1024).toFixed(2)} MB/s`;
    out.lastSpeedAt = now;
  }
  const { completedBytes, currentFileSize, totalBytes } = s.tracker;
  const filePart = (currentFileSize * percent) / 100;
  const download = Math.min(((completedBytes + filePart) / totalBytes) * 100, 100);
  out.downloadBar = Math.max(s.downloadBar, download);
  out.overall = Math.max(s.overall, Math.min((e.step - 1) * STEP_SHARE + (download / 100) * STEP_SHARE, 100));
  return out;
}

// The speed falls to 0 once the download has been quiet for a while; the next progress shows it again.
export function quietSpeed(s: DeployData, now: number): Partial<DeployData> {
  if (!s.lastProgressAt || !s.speedText || s.speedText === QUIET_SPEED_TEXT) return {};
  return now - s.lastProgressAt >= SPEED_QUIET_MS ? { speedText: QUIET_SPEED_TEXT } : {};
}

// A failed run keeps its bars where they stopped but shows nothing that looks alive.
export function failedRun(cause: string, tries: TriedSource[] = []): Partial<DeployData> {
  return {
    runStatus: 'failed',
    failure: cause,
    failureTries: tries,
    waitingForUser: false,
    speedText: '',
    npmProgress: null,
    snapshotProgress: null,
  };
}

// A download or install source a step tried: `source` is its name's text key, `error` its raw failure.
export interface TriedSource {
  source: string;
  error: string;
}

interface DeployActions {
  set(p: Partial<DeployData>): void;
  resetRun(): void;
  // Back to the form with nothing of the last run kept.
  dropRun(): void;
  setStep(step: number, status: StepStatus): void;
  setRow(id: string, status: RowStatus, detail?: string): void;
  progress(e: ProgressEvent): void;
  // Called now and then while the download panel shows: lets a stalled speed fall to 0.
  checkQuiet(now: number): void;
  fail(cause: string, tries?: TriedSource[]): void;
  appendLogs(e: LogEvent[]): void;
  raiseOverall(v: number): void;
  setConfig(p: Partial<ConfigState>): void;
}

export const useDeployStore = create<DeployData & { actions: DeployActions }>((set) => ({
  ...initialDeployData(),
  actions: {
    set: (p) => set(p),
    resetRun: () => set((s) => ({ ...runValues(), runId: s.runId + 1 })),
    dropRun: () => set((s) => ({ ...runValues(), runStatus: 'idle', runId: s.runId + 1 })),
    setStep: (step, status) =>
      set((s) => ({
        stepStatus: s.stepStatus.map((v, i) => (i === step - 1 ? status : v)),
        // npm progress belongs to step 3 only; a stale one would hide the overall bar elsewhere.
        ...(status === 'running' ? { currentStep: step, ...(step !== 3 ? { npmProgress: null } : {}) } : {}),
      })),
    setRow: (id, status, detail) =>
      set((s) => ({ envRows: s.envRows.map((r) => (r.id === id ? { id, status, detail: detail ?? r.detail } : r)) })),
    // Progress of a run that ended (a download still winding down) moves nothing.
    // (Answering the state itself, not an empty change, tells no page part: nothing is redrawn.)
    progress: (e) => set((s) => (s.runStatus === 'running' ? applyProgress(s, e, Date.now()) : s)),
    checkQuiet: (now) =>
      set((s) => {
        const quiet = s.runStatus === 'running' ? quietSpeed(s, now) : {};
        return Object.keys(quiet).length > 0 ? quiet : s;
      }),
    fail: (cause, tries) => set(failedRun(cause, tries)),
    appendLogs: (e) => set((s) => ({ logs: appendBounded(s.logs, e, MAX_WIZARD_LOGS) })),
    raiseOverall: (v) => set((s) => ({ overall: Math.max(s.overall, v) })),
    setConfig: (p) => set((s) => ({ config: { ...s.config, ...p } })),
  },
}));

export const deployActions = () => useDeployStore.getState().actions;
export const currentRun = () => useDeployStore.getState().runId;
// A step chain goes on only while its own run is still running: a cancel, a failure or leaving
// the page stops it at its next boundary, so nothing of it lands in a later run.
export function runGoesOn(run: number): boolean {
  const s = useDeployStore.getState();
  return s.runId === run && s.runStatus === 'running';
}
export const useDeployActions = () => useDeployStore((s) => s.actions);
export const useRunStatus = () => useDeployStore((s) => s.runStatus);
export const useStepStatus = () => useDeployStore((s) => s.stepStatus);
export const useCurrentStep = () => useDeployStore((s) => s.currentStep);
export const useStatusText = () => useDeployStore((s) => s.statusText);
export const useWaitingForUser = () => useDeployStore((s) => s.waitingForUser);
export const useOffline = () => useDeployStore((s) => s.offline);
export const useFailure = () => useDeployStore((s) => s.failure);
export const useFailureTries = () => useDeployStore((s) => s.failureTries);
export const useOverall = () => useDeployStore((s) => s.overall);
export const useEnvRows = () => useDeployStore((s) => s.envRows);
export const useDiskFree = () => useDeployStore((s) => s.diskFree);
export const useDiskTotal = () => useDeployStore((s) => s.diskTotal);
export const usePathError = () => useDeployStore((s) => s.pathError);
export const useWizardLogs = () => useDeployStore((s) => s.logs);
export const useNpmProgress = () => useDeployStore((s) => s.npmProgress);
export const useCleanup = () => useDeployStore((s) => (s.cleanupOpen ? s.cleanupText : null));
export const useCleanupError = () => useDeployStore((s) => s.cleanupError);
export const useCleanupLeft = () => useDeployStore((s) => s.cleanupLeft);
export const useRemovalConfirm = () => useDeployStore((s) => s.removalConfirm);
export const useDownloadView = () =>
  useDeployStore(
    useShallow((s) => ({
      statusText: s.statusText,
      speedText: s.speedText,
      downloadBar: s.downloadBar,
      extractBar: s.extractBar,
    })),
  );
export const useSnapshotProgress = () => useDeployStore((s) => s.snapshotProgress);
export const useGateway = () => useDeployStore((s) => s.gateway);
export const useCdnInUse = () => useDeployStore((s) => s.cdnInUse);
export const useConfigState = () => useDeployStore((s) => s.config);
