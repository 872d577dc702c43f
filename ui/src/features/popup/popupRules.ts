// The popup's rules: when it is due, where it goes, what its window is told. No bridge calls here.
import type { Monitor } from '../../bridge/ipc';

export interface PopupRules {
  valid_from?: string;
  valid_until?: string;
  time_windows?: { start: string; end: string }[];
  strategy?: string;
  interval_days?: number;
  max_show_count?: number;
  delay_seconds?: number;
}
export interface ClickAction {
  type: string;
  target: string;
}
export interface CloseBehavior {
  type: string;
  dismiss_days?: number;
}
export interface PopupSection {
  image_url: string;
  size: { width: number; height: number };
  click_action: ClickAction;
  close_behavior?: CloseBehavior;
  rules?: PopupRules;
}
export interface PopupWindowConfig {
  image_url: string;
  click_action: ClickAction;
  size: { width: number; height: number };
  close_behavior: CloseBehavior;
}
export interface PopupHistory {
  count: number;
  lastShown: string;
  dismissedForever?: boolean;
  dismissedUntil?: string;
}

const DAY_MS = 86_400_000;
const pad = (n: number) => String(n).padStart(2, '0');

export const utcDate = (d: Date) => d.toISOString().slice(0, 10);
export const localTime = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;

function wholeDaysBetween(a: string, b: string): number {
  const ta = Date.parse(`${a}T00:00:00Z`);
  const tb = Date.parse(`${b}T00:00:00Z`);
  if (Number.isNaN(ta) || Number.isNaN(tb)) return Number.POSITIVE_INFINITY;
  return Math.floor(Math.abs(tb - ta) / DAY_MS);
}

// A window whose end is before its start (22:00 to 02:00) matches no time, as the comparison is by text.
export function inTimeWindows(windows: PopupRules['time_windows'], now: string): boolean {
  if (!windows || windows.length === 0) return true;
  return windows.some((w) => w.start <= now && now <= w.end);
}

export function isPopupEligible(
  popup: PopupSection,
  history: PopupHistory | null,
  now: Date = new Date(),
  shownThisRun = false,
): boolean {
  const r = popup.rules;
  if (!r) return false;
  const today = utcDate(now);
  if (r.valid_from && today < r.valid_from) return false;
  if (r.valid_until && today > r.valid_until) return false;
  if (!inTimeWindows(r.time_windows, localTime(now))) return false;
  if (!history) return true;
  if (history.dismissedForever === true) return false;
  if (history.dismissedUntil && today <= history.dismissedUntil) return false;
  switch (r.strategy) {
    case 'once':
      if (history.count > 0) return false;
      break;
    case 'daily':
      if (history.lastShown.slice(0, 10) === today) return false;
      break;
    case 'every_launch':
      if (shownThisRun) return false;
      break;
    case 'interval_days':
      if (r.interval_days && wholeDaysBetween(history.lastShown.slice(0, 10), today) < r.interval_days) return false;
      break;
  }
  if (r.max_show_count && r.max_show_count > 0 && history.count >= r.max_show_count) return false;
  return true;
}

const isRecord = (v: unknown): v is PopupHistory =>
  typeof v === 'object' &&
  v !== null &&
  typeof (v as PopupHistory).count === 'number' &&
  typeof (v as PopupHistory).lastShown === 'string';

// Older builds kept one record per popup; the most recent of them stands for the whole history.
export function parsePopupHistory(raw: string | null): PopupHistory | null {
  if (raw === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return null;
  }
  if (isRecord(v)) return v;
  if (typeof v !== 'object' || v === null) return null;
  const records = Object.values(v).filter(isRecord);
  if (!records.length) return null;
  return records.reduce((best, r) => (r.lastShown > best.lastShown ? r : best));
}

export function recordShown(h: PopupHistory | null, now: Date): PopupHistory {
  const base = h ?? { count: 0, lastShown: '' };
  return { ...base, count: base.count + 1, lastShown: now.toISOString() };
}

export function recordDismissed(
  h: PopupHistory | null,
  type: string,
  dismissDays: number | undefined,
  now: Date,
): PopupHistory {
  const out: PopupHistory = { ...(h ?? { count: 0, lastShown: now.toISOString() }) };
  if (type === 'forever') out.dismissedForever = true;
  else if (type === 'days' && dismissDays) out.dismissedUntil = utcDate(new Date(now.getTime() + dismissDays * DAY_MS));
  return out;
}

// Bottom right of the main window's monitor, in logical pixels of that monitor alone.
export function popupPosition(
  monitor: Pick<Monitor, 'size' | 'scaleFactor'> | null,
  size: { width: number; height: number },
): { x: number; y: number } {
  const scale = monitor?.scaleFactor || 1;
  const w = (monitor?.size.width ?? 1920) / scale;
  const h = (monitor?.size.height ?? 1080) / scale;
  return { x: w - size.width - 16, y: h - size.height - 48 };
}

export function windowConfig(p: PopupSection): PopupWindowConfig {
  return {
    image_url: p.image_url,
    click_action: p.click_action,
    size: p.size,
    close_behavior: { ...(p.close_behavior ?? {}), type: p.close_behavior?.type ?? 'normal' },
  };
}

function toBase64(text: string): string {
  let bin = '';
  for (const b of new TextEncoder().encode(text)) bin += String.fromCharCode(b);
  return btoa(bin);
}

export function popupAddress(p: PopupSection): string {
  return `index.html#/popup?config=${toBase64(JSON.stringify(windowConfig(p)))}`;
}

// The page's own address, decoded character for character: a "+" in the Base64 text stays a "+".
export function readPopupConfig(hash: string): PopupWindowConfig | null | 'absent' {
  const q = hash.indexOf('?');
  if (q < 0) return 'absent';
  const param = hash
    .slice(q + 1)
    .split('&')
    .find((p) => p.startsWith('config='));
  if (param === undefined) return 'absent';
  try {
    const bin = atob(decodeURIComponent(param.slice('config='.length)));
    const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
    const v = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes)) as PopupWindowConfig;
    if (!v || typeof v !== 'object' || typeof v.image_url !== 'string' || !v.size || !v.click_action) return null;
    return v;
  } catch {
    return null;
  }
}

export function dismissDaysOf(c: CloseBehavior): number {
  return c.dismiss_days || 7;
}

export interface TemplateValues {
  unionid: string;
  pcid: string;
  version: string;
  appid: string;
  edition: string;
  lang: string;
  os: string;
}

export function fillTemplate(text: string, v: TemplateValues): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => {
    const key = name.toLowerCase() as keyof TemplateValues;
    return Object.hasOwn(v, key) ? encodeURIComponent(v[key]) : whole;
  });
}
