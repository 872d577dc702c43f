import { create } from 'zustand';
import type { SystemResources } from '../../bridge/types';
import { gateway, systemResources } from '../dashboard/dashboardService';

interface MonitorData {
  resources: SystemResources | null;
  running: boolean;
  uptime: number | null;
}

export const initialMonitor = (): MonitorData => ({ resources: null, running: false, uptime: null });

export const useMonitorStore = create<MonitorData & { actions: { reset(): void } }>((set) => ({
  ...initialMonitor(),
  actions: { reset: () => set(initialMonitor()) },
}));

// A reading or a status equal to the one shown keeps the state as it was, so nothing renders.
const sameReading = (a: SystemResources | null, b: SystemResources) =>
  a !== null && (Object.keys(b) as (keyof SystemResources)[]).every((k) => a[k] === b[k]);

export async function pollResources(): Promise<void> {
  try {
    const r = await systemResources();
    useMonitorStore.setState((s) => (sameReading(s.resources, r) ? s : { resources: r }));
  } catch (e) {
    console.warn('获取系统资源失败:', e);
  }
}

export async function pollGateway(): Promise<void> {
  try {
    const st = await gateway.status();
    const next = { running: st.running, uptime: st.uptime_seconds ?? null };
    useMonitorStore.setState((s) => (s.running === next.running && s.uptime === next.uptime ? s : next));
  } catch {
    useMonitorStore.setState({ running: false, uptime: null });
  }
}

export const useMonitorResources = () => useMonitorStore((s) => s.resources);
export const useMonitorRunning = () => useMonitorStore((s) => s.running);
export const useMonitorUptime = () => useMonitorStore((s) => s.uptime);
