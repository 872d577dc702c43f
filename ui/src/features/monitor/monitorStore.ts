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

export async function pollResources(): Promise<void> {
  try {
    useMonitorStore.setState({ resources: await systemResources() });
  } catch (e) {
    console.warn('获取系统资源失败:', e);
  }
}

export async function pollGateway(): Promise<void> {
  try {
    const st = await gateway.status();
    useMonitorStore.setState({ running: st.running, uptime: st.uptime_seconds ?? null });
  } catch {
    useMonitorStore.setState({ running: false, uptime: null });
  }
}

export const useMonitorResources = () => useMonitorStore((s) => s.resources);
export const useMonitorRunning = () => useMonitorStore((s) => s.running);
export const useMonitorUptime = () => useMonitorStore((s) => s.uptime);
