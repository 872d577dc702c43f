import { create } from 'zustand';
import type { SystemResources } from '../../bridge/types';
import { gateway, systemResources } from '../dashboard/dashboardService';
import { sameResourceView } from '../dashboard/format';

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

// A reading that shows the same as the one shown (the same texts, gauges less than a tenth of a
// percent apart) or a status equal to it keeps the state as it was, so nothing renders or redraws.
export async function pollResources(): Promise<void> {
  try {
    const r = await systemResources();
    useMonitorStore.setState((s) => (s.resources !== null && sameResourceView(s.resources, r) ? s : { resources: r }));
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
