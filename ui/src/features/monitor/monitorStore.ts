import { create } from 'zustand';
import type { SystemResources } from '../../bridge/types';
import { gateway, systemResources } from '../dashboard/dashboardService';
import { figureOf, formatBytes, formatUptime, type ResourceFigure, sameResourceView } from '../dashboard/format';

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

export type Figure = ResourceFigure;

// Each part of the page selects the text it shows, so a reading renders only the parts whose text
// changed, and a status check only when the uptime's text does (once a minute after the first).
export const useMonitorRunning = () => useMonitorStore((s) => s.running);
export const useMonitorUptimeText = (t: Parameters<typeof formatUptime>[1]) =>
  useMonitorStore((s) => formatUptime(s.uptime, t));
// The figure as shown, to the tenth; its gauge is drawn to that figure.
export const useShownPercent = (f: Figure) => useMonitorStore((s) => figureOf(s.resources, f).percent.toFixed(1));
// "used / total" of the memory or the disk; null for the processor and before the first reading.
export const useUsageText = (f: Figure) =>
  useMonitorStore((s) => (s.resources && f !== 'cpu' ? figureOf(s.resources, f).text : null));
// What is in use of the memory or the disk; "--" before the first reading.
export const useUsedBytes = (f: Exclude<Figure, 'cpu'>) =>
  useMonitorStore((s) => {
    const used = f === 'memory' ? s.resources?.memory_used_bytes : s.resources?.disk_used_bytes;
    return used === undefined ? '--' : formatBytes(used);
  });
