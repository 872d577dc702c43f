import { create } from 'zustand';
import type { DependencyStatus, NetworkTestResult, PlatformInfo } from '../../bridge/types';
import { loadAllTexts } from '../i18n/store';
import { appendBounded, frameBatch } from '../../shared/frameBatch';
import { invoke } from '../../bridge/ipc';
import { writeAppLog } from './appService';

export type LogLevel = 'info' | 'success' | 'warning' | 'error';
export interface LogEntry {
  level: LogLevel;
  message: string;
  id: string;
  timestamp: string;
}

export interface DeploymentConfig {
  installPath: string;
  vostrelkWorkDir: string;
  port: number;
  logLevel: string;
  customSettings: Record<string, unknown>;
}
export interface SystemStatus {
  cpu: number;
  memory: number;
  disk: number;
  isRunning: boolean;
}
export interface VostrelkConfig {
  authChoice: string;
  apiKey: string;
  customBaseUrl: string;
  customModelId: string;
  customCompatibility: string;
  workspacePath: string;
  gatewayPort: number;
  installDaemon: boolean;
  shellIntegration: boolean;
}

export interface AppData {
  pcid: string;
  serverDeviceId: number;
  userToken: string;
  tokenExpireTime: number;
  loginWay: number;
  memberId: number;
  username: string;
  usericon: string;
  isLoggedIn: boolean;
  userEmail: string | null;
  appStateMachine: 'INIT' | 'DEVICE_READY';
  deviceLoading: boolean;
  deploymentConfig: DeploymentConfig;
  systemStatus: SystemStatus;
  platform: PlatformInfo | null;
  networkTest: NetworkTestResult | null;
  vostrelkConfig: VostrelkConfig;
  dependencies: Record<string, DependencyStatus>;
  logs: LogEntry[];
  deployLogs: string[];
}

type Identity = Pick<
  AppData,
  | 'pcid'
  | 'serverDeviceId'
  | 'userToken'
  | 'tokenExpireTime'
  | 'loginWay'
  | 'memberId'
  | 'username'
  | 'usericon'
  | 'isLoggedIn'
  | 'userEmail'
>;

export interface AppActions {
  updateDeploymentConfig(p: Partial<DeploymentConfig>): void;
  updateSystemStatus(p: Partial<SystemStatus>): void;
  updateVostrelkConfig(p: Partial<VostrelkConfig>): void;
  setPlatform(v: PlatformInfo | null): void;
  setNetworkTest(v: NetworkTestResult | null): void;
  setDependency(name: string, result: DependencyStatus): void;
  addLog(entry: { level: LogLevel; message: string }): void;
  // `logged`: the back end already recorded the line in the application log (every line it sends).
  addDeployLog(line: string, logged?: boolean): void;
  clearDeployLogs(): void;
  setIdentity(p: Partial<Identity>): void;
  setAppStateMachine(v: AppData['appStateMachine']): void;
  setDeviceLoading(v: boolean): void;
  initDevice(): Promise<void>;
  handleLoginSuccess(userToken: string, expireTime: number): Promise<void>;
  openLoginPage(): Promise<void>;
  logout(): Promise<void>;
}

// The sign-in flow is not needed for the first screen, so it is not in the first script.
const signIn = () => Promise.all([import('./signInFlow'), loadAllTexts()]).then(([m]) => m);

export const MAX_LOGS = 1000;
export const MAX_DEPLOY_LOGS = 500;
// Sign-in chatter that would only clutter the user log.
// eslint-disable-next-line texts/no-cjk-literal -- the back end's own lines, matched, never shown
const SUPPRESSED = ['设备注册成功', '登录成功，正在获取', '已打开登录窗口'];

export function initialAppData(): AppData {
  return {
    pcid: '',
    serverDeviceId: 0,
    userToken: '',
    tokenExpireTime: 0,
    loginWay: 0,
    memberId: 0,
    username: '',
    usericon: '',
    isLoggedIn: false,
    userEmail: null,
    appStateMachine: 'INIT',
    // The device start-up is pending from the first frame on (it starts right after it), so the
    // page never looks ready before it is.
    deviceLoading: true,
    deploymentConfig: { installPath: '', vostrelkWorkDir: '', port: 8080, logLevel: 'info', customSettings: {} },
    systemStatus: { cpu: 0, memory: 0, disk: 0, isRunning: false },
    platform: null,
    networkTest: null,
    vostrelkConfig: {
      authChoice: 'skip',
      apiKey: '',
      customBaseUrl: '',
      customModelId: '',
      customCompatibility: 'openai',
      workspacePath: '~/.vostrelk/workspace',
      gatewayPort: 18789,
      installDaemon: true,
      shellIntegration: true,
    },
    dependencies: {},
    logs: [],
    deployLogs: [],
  };
}

export const useAppStore = create<AppData & { actions: AppActions }>((set) => ({
  ...initialAppData(),
  actions: {
    updateDeploymentConfig: (p) => set((s) => ({ deploymentConfig: { ...s.deploymentConfig, ...p } })),
    updateSystemStatus: (p) => set((s) => ({ systemStatus: { ...s.systemStatus, ...p } })),
    updateVostrelkConfig: (p) => set((s) => ({ vostrelkConfig: { ...s.vostrelkConfig, ...p } })),
    setPlatform: (platform) => set({ platform }),
    setNetworkTest: (networkTest) => set({ networkTest }),
    setDependency: (name, result) => set((s) => ({ dependencies: { ...s.dependencies, [name]: result } })),
    addLog: ({ level, message }) => {
      if (SUPPRESSED.some((m) => message.includes(m))) return;
      const entry: LogEntry = {
        level,
        message,
        id: `${Date.now()}-${Math.random().toString(36).slice(2, 9).padEnd(7, '0')}`,
        timestamp: new Date().toLocaleString(),
      };
      set((s) => ({ logs: [entry, ...s.logs].slice(0, MAX_LOGS) }));
    },
    addDeployLog: (line, logged = false) => deployLines.push({ text: `[${clockTime(new Date())}] ${line}`, logged }),
    clearDeployLogs: () => {
      deployLines.drop();
      set({ deployLogs: [] });
    },
    setIdentity: (p) => set(p),
    setAppStateMachine: (appStateMachine) => set({ appStateMachine }),
    setDeviceLoading: (deviceLoading) => set({ deviceLoading }),
    // The device start-up holds the overlay: it waits for its own script only (the texts it
    // shows come with the first script; a restore that needs more fetches them itself).
    initDevice: () => import('./signInFlow').then((f) => f.initDevice()),
    handleLoginSuccess: (token, expiry) => signIn().then((f) => f.handleLoginSuccess(token, expiry)),
    openLoginPage: () => signIn().then((f) => f.openLoginPage()),
    logout: () => signIn().then((f) => f.logout()),
  },
}));

// The same text as toLocaleTimeString(), from one formatter: building the locale's formatter again
// for every line is what a flood of log lines spent most of its time on.
const timeFormat = new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: 'numeric', second: 'numeric' });
export const clockTime = (d: Date): string => timeFormat.format(d);

// Deploy lines can arrive by the ten thousand: they reach the list and the application log once a
// frame, the log as one record of that frame's lines. The back end's own lines are in the log
// already; only the page's are written.
const deployLines = frameBatch<{ text: string; logged: boolean }>((batch) => {
  const own = batch.filter((l) => !l.logged).map((l) => `[deploy] ${l.text}`);
  if (own.length > 0) writeAppLog(own.join('\n'));
  const texts = batch.map((l) => l.text);
  useAppStore.setState((s) => ({ deployLogs: appendBounded(s.deployLogs, texts, MAX_DEPLOY_LOGS) }));
});

// The newest n lines of the deploy log, including those still waiting for the next frame.
export function lastDeployLines(n: number): string[] {
  deployLines.flush();
  return n > 0 ? useAppStore.getState().deployLogs.slice(-n) : [];
}

// Resolves once the device start-up no longer holds the window (the overlay has gone, registered
// or not): work the overlay does not need waits for this rather than compete with it.
export function deviceStartEnded(): Promise<void> {
  const over = (s: AppData) => s.appStateMachine !== 'INIT' || !s.deviceLoading;
  return new Promise((ok) => {
    if (over(useAppStore.getState())) return ok();
    const undo = useAppStore.subscribe((s) => {
      if (!over(s)) return;
      undo();
      ok();
    });
  });
}

// The hardware identifier is the device start-up's longest wait (a first launch runs the system's
// hardware tools for it). It is asked as soon as the first script runs, so that the tools and the
// first frame take their time side by side; the start-up's first try takes that answer, once, and
// its retries ask again.
let earlyPcid: Promise<string> | null = null;
export function askPcidEarly(): void {
  if (earlyPcid) return;
  earlyPcid = invoke('generate_pcid');
  // A failure is the start-up's to handle when it takes the answer.
  earlyPcid.catch(() => undefined);
}
export function takePcid(): Promise<string> {
  const early = earlyPcid;
  earlyPcid = null;
  return early ?? invoke('generate_pcid');
}

export const appActions = () => useAppStore.getState().actions;
export const useAppActions = () => useAppStore((s) => s.actions);
export const usePlatform = () => useAppStore((s) => s.platform);
export const useIsLoggedIn = () => useAppStore((s) => s.isLoggedIn);
export const useAppStateMachine = () => useAppStore((s) => s.appStateMachine);
export const useDeviceLoading = () => useAppStore((s) => s.deviceLoading);
export const useVostrelkConfig = () => useAppStore((s) => s.vostrelkConfig);
export const useInstallPath = () => useAppStore((s) => s.deploymentConfig.installPath);
export const useDeployLogs = () => useAppStore((s) => s.deployLogs);
export const useUserLogs = () => useAppStore((s) => s.logs);
