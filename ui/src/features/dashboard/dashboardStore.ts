import { create } from 'zustand';
import type { ConfiguredModel, PortHolder, SystemResources } from '../../bridge/types';
import type { AiRecommendation } from '../config/remoteConfig';
import { type AutoStartState, type GatewayState, initialAutoStart } from './autoStart';
import { formatUptime, sameResourceView } from './format';
import type { StatusReply } from './polling';

export type DashboardTab = 'home' | 'aimodel' | 'channels' | 'skills' | 'config' | 'help';
export type GatewayAction = 'start' | 'stop' | 'restart';
export type WizardSource = 'dashboard' | 'recommendation';

export interface WizardState {
  open: boolean;
  edit: boolean;
  preselected: string | null;
  closedByUser: boolean;
  source: WizardSource;
}

export type Recommendation = AiRecommendation;

export interface GatewayNotice {
  text: string;
  // The back end's own words, behind 详情.
  detail?: string;
}

export interface DashboardData {
  tab: DashboardTab;
  gateway: GatewayState;
  // The program on the gateway's port while the state is 'taken'.
  portHolder: PortHolder | null;
  // What the last status said about the configuration: the port changed under the running
  // gateway, or the file cannot be read.
  gatewayNote: GatewayNote | null;
  pending: GatewayAction | null;
  userStopped: boolean;
  // What the service card says about the gateway beyond its state: a stop that did not stop, a
  // gateway that ended by itself. Cleared by the user's next action.
  gatewayNotice: GatewayNotice | null;
  autoStart: AutoStartState;
  autoStartDone: boolean;
  uptime: number | null;
  // The port the running gateway listens on, as its status said; the configured one may differ.
  runningPort: number | null;
  version: string;
  resources: SystemResources | null;
  model: ConfiguredModel | null;
  modelLoading: boolean;
  recommendations: Recommendation[];
  wizard: WizardState;
  chatOpening: boolean;
  doctorOpening: boolean;
  savingConfig: boolean;
  saveNotice: string | null;
  debugMode: boolean;
  fragmentDialog: boolean;
}

export const initialDashboard = (): DashboardData => ({
  tab: 'home',
  gateway: 'loading',
  portHolder: null,
  gatewayNote: null,
  pending: null,
  userStopped: false,
  gatewayNotice: null,
  autoStart: initialAutoStart(),
  autoStartDone: false,
  uptime: null,
  runningPort: null,
  version: '-',
  resources: null,
  model: null,
  modelLoading: false,
  recommendations: [],
  wizard: { open: false, edit: false, preselected: null, closedByUser: false, source: 'dashboard' },
  chatOpening: false,
  doctorOpening: false,
  savingConfig: false,
  saveNotice: null,
  debugMode: true,
  fragmentDialog: false,
});

interface DashboardActions {
  set(p: Partial<DashboardData>): void;
  setGateway(gateway: GatewayState, uptime?: number | null): void;
  // The state a status reply tells: running, the port taken by another program, or stopped.
  showStatus(st: StatusReply): void;
  // A reading that shows the same as the one on the card keeps the card as it is.
  showResources(r: SystemResources): void;
  patchAutoStart(p: Partial<AutoStartState>): void;
  patchWizard(p: Partial<WizardState>): void;
  reset(): void;
}

export type GatewayNote =
  | { kind: 'port_changed'; port: number; configured: number }
  | { kind: 'config_error'; error: string; port: number | null };

export function noteOf(st: StatusReply): GatewayNote | null {
  if (st.config_error)
    return { kind: 'config_error', error: st.config_error, port: st.running ? (st.port ?? null) : null };
  if (st.configured_port !== undefined && st.port !== undefined && st.configured_port !== st.port)
    return { kind: 'port_changed', port: st.port, configured: st.configured_port };
  return null;
}
const sameNote = (a: GatewayNote | null, b: GatewayNote | null) => JSON.stringify(a) === JSON.stringify(b);

// A note that speaks of the gateway still running where it listens is over once the page knows it
// is not running; a configuration that cannot be read stays said.
export function noteWhen(gateway: GatewayState, note: GatewayNote | null): GatewayNote | null {
  if (!note || gateway === 'running' || gateway === 'loading') return note;
  if (note.kind === 'port_changed') return null;
  return note.port === null ? note : { ...note, port: null };
}

const samePortHolder = (a: PortHolder | null, b: PortHolder | null) =>
  a === b || (a !== null && b !== null && a.pid === b.pid && a.name === b.name);

export const useDashboardStore = create<DashboardData & { actions: DashboardActions }>((set) => ({
  ...initialDashboard(),
  actions: {
    set: (p) => set(p),
    // A state without a known uptime keeps none; a stopped gateway has none.
    setGateway: (gateway, uptime) =>
      set((s) => ({
        gateway,
        gatewayNote: noteWhen(gateway, s.gatewayNote),
        portHolder: gateway === 'taken' ? s.portHolder : null,
        uptime: gateway === 'stopped' || gateway === 'taken' ? null : uptime === undefined ? s.uptime : uptime,
      })),
    // A reply that tells what the page already shows keeps the state as it was, so nothing renders.
    showStatus: (st) =>
      set((s) => {
        const next: Pick<DashboardData, 'gateway' | 'portHolder' | 'uptime'> = st.running
          ? { gateway: 'running', portHolder: null, uptime: st.uptime_seconds ?? null }
          : st.port_taken_by
            ? { gateway: 'taken', portHolder: st.port_taken_by, uptime: null }
            : { gateway: 'stopped', portHolder: null, uptime: null };
        if (samePortHolder(s.portHolder, next.portHolder)) next.portHolder = s.portHolder;
        const note = noteOf(st);
        const gatewayNote = sameNote(s.gatewayNote, note) ? s.gatewayNote : note;
        const runningPort = st.running ? (st.port ?? null) : null;
        return next.gateway === s.gateway &&
          next.portHolder === s.portHolder &&
          next.uptime === s.uptime &&
          gatewayNote === s.gatewayNote &&
          runningPort === s.runningPort
          ? s
          : { ...next, gatewayNote, runningPort };
      }),
    showResources: (r) => set((s) => (sameResourceView(s.resources, r) ? s : { resources: r })),
    patchAutoStart: (p) => set((s) => ({ autoStart: { ...s.autoStart, ...p } })),
    patchWizard: (p) => set((s) => ({ wizard: { ...s.wizard, ...p } })),
    reset: () => set(initialDashboard()),
  },
}));

export const dash = () => useDashboardStore.getState();
export const dashActions = () => useDashboardStore.getState().actions;
export const useDashTab = () => useDashboardStore((s) => s.tab);
export const useGatewayState = () => useDashboardStore((s) => s.gateway);
export const usePortHolder = () => useDashboardStore((s) => s.portHolder);
export const useGatewayNote = () => useDashboardStore((s) => s.gatewayNote);
export const usePendingAction = () => useDashboardStore((s) => s.pending);
export const useAutoStart = () => useDashboardStore((s) => s.autoStart);
// The uptime as shown: the overview renders again only when the text changes (once a minute
// after the first), not at every status refresh.
export const useUptimeText = (t: Parameters<typeof formatUptime>[1]) =>
  useDashboardStore((s) => (s.gateway === 'running' ? formatUptime(s.uptime, t) : '-'));
export const useToolVersion = () => useDashboardStore((s) => s.version);
export const useResources = () => useDashboardStore((s) => s.resources);
export const useConfiguredModel = () => useDashboardStore((s) => s.model);
export const useModelLoading = () => useDashboardStore((s) => s.modelLoading);
export const useRecommendations = () => useDashboardStore((s) => s.recommendations);
export const useWizard = () => useDashboardStore((s) => s.wizard);
export const useChatOpening = () => useDashboardStore((s) => s.chatOpening);
export const useSavingConfig = () => useDashboardStore((s) => s.savingConfig);
export const useSaveNotice = () => useDashboardStore((s) => s.saveNotice);
export const useDebugMode = () => useDashboardStore((s) => s.debugMode);
export const useFragmentDialog = () => useDashboardStore((s) => s.fragmentDialog);

export const useGatewayNotice = () => useDashboardStore((s) => s.gatewayNotice);
