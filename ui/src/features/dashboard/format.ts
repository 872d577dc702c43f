import type { SystemResources } from '../../bridge/types';

type Translate = (key: string, params: Record<string, number>) => string;

// The biggest unit that is not zero wins; below a minute the raw seconds are shown.
export function formatUptime(seconds: number | null | undefined, t: Translate): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '-';
  const s = Math.max(0, Math.floor(seconds));
  const days = Math.floor(s / 86400);
  const hours = Math.floor((s % 86400) / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  if (days > 0) return t('dashboard.days_hours', { days, hours });
  if (hours > 0) return t('dashboard.hours_minutes', { hours, minutes });
  if (minutes > 0) return t('dashboard.n_minutes', { minutes });
  return t('dashboard.n_seconds', { seconds: s });
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const i = Math.min(UNITS.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
  const value = Math.round((bytes / 1024 ** i) * 100) / 100;
  return `${value} ${UNITS[i]}`;
}

const percentOf = (used: number, total: number) => (total > 0 ? Math.min(100, (used / total) * 100) : 0);

export interface ResourceView {
  cpuText: string;
  cpuPercent: number;
  memoryText: string;
  memoryPercent: number;
  diskText: string;
  diskPercent: number;
}

// Texts and bar widths of the resource card; no data yet reads "--" with empty bars.
export function resourceView(r: SystemResources | null): ResourceView {
  if (!r) return { cpuText: '--', cpuPercent: 0, memoryText: '--', memoryPercent: 0, diskText: '--', diskPercent: 0 };
  return {
    cpuText: `${r.cpu_usage.toFixed(1)}%`,
    cpuPercent: Math.min(100, Math.max(0, r.cpu_usage)),
    memoryText: `${formatBytes(r.memory_used_bytes)} / ${formatBytes(r.memory_total_bytes)}`,
    memoryPercent: percentOf(r.memory_used_bytes, r.memory_total_bytes),
    diskText: `${formatBytes(r.disk_used_bytes)} / ${formatBytes(r.disk_total_bytes)}`,
    diskPercent: percentOf(r.disk_used_bytes, r.disk_total_bytes),
  };
}

export type ResourceFigure = 'cpu' | 'memory' | 'disk';

// One figure of the view, for a part that shows only it.
export function figureOf(r: SystemResources | null, f: ResourceFigure): { text: string; percent: number } {
  const v = resourceView(r);
  return { text: v[`${f}Text`], percent: v[`${f}Percent`] };
}

// Whether two readings show the same on the resources card: the same texts and gauges less than a
// tenth of a percent apart (well under a pixel). A refresh that shows nothing new then changes nothing.
export function sameResourceView(a: SystemResources | null, b: SystemResources | null): boolean {
  const [x, y] = [resourceView(a), resourceView(b)];
  const tenths = (p: number) => Math.round(p * 10);
  return (
    x.cpuText === y.cpuText &&
    x.memoryText === y.memoryText &&
    x.diskText === y.diskText &&
    tenths(x.cpuPercent) === tenths(y.cpuPercent) &&
    tenths(x.memoryPercent) === tenths(y.memoryPercent) &&
    tenths(x.diskPercent) === tenths(y.diskPercent)
  );
}

// The gateway's own default port, the one a reset of the settings puts back.
export const DEFAULT_GATEWAY_PORT = 18789;
