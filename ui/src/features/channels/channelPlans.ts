// What adding a channel does, decided from its schema row and the form: plugin, flags, configuration.
import type { ChannelSchema } from './channelSchemas';

export interface PluginOverride {
  package?: string;
  pluginId?: string;
  builtinSince?: string;
}
export type PluginOverrides = Record<string, PluginOverride>;

export interface PluginPlan {
  needInstall: boolean;
  package?: string;
  pluginId?: string;
}

// "vostrelk 2026.3.2 (abc)" → "2026.3.2"; a text without a version is used trimmed.
export function versionNumber(text: string): string {
  const m = /(\d+\.\d+[\d.]*)/.exec(text);
  return m ? m[1] : text.trim();
}

// Part by part as numbers, a missing part counting 0; a part that is not a number decides nothing.
export function compareVersions(a: string, b: string): number {
  const pa = a.split('.');
  const pb = b.split('.');
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = i < pa.length ? Number(pa[i]) : 0;
    const y = i < pb.length ? Number(pb[i]) : 0;
    if (Number.isNaN(x) || Number.isNaN(y) || pa[i] === '' || pb[i] === '') continue;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

export function channelPluginPlan(
  row: ChannelSchema,
  toolVersion: string | null,
  overrides: PluginOverrides = {},
): PluginPlan {
  const o = Object.prototype.hasOwnProperty.call(overrides, row.id) ? overrides[row.id] : undefined;
  if (o) {
    if (o.builtinSince && toolVersion !== null && compareVersions(versionNumber(toolVersion), o.builtinSince) >= 0)
      return { needInstall: false, pluginId: o.pluginId };
    return { needInstall: true, package: o.package, pluginId: o.pluginId };
  }
  if (row.plugin) return { needInstall: true, package: row.plugin, pluginId: row.pluginId };
  return { needInstall: false, pluginId: row.pluginId };
}

export type FormValues = Record<string, string>;

const filled = (v: string | undefined) => (v ?? '').trim() !== '';

export function canSubmit(row: ChannelSchema, values: FormValues): boolean {
  if (row.loginRequired && row.fields.length === 0) return true;
  return row.fields.every((f) => f.required === false || filled(values[f.key]));
}

// The flag list of the tool's channel-adding command: the composed token first, then the plain flags.
export function channelFlags(row: ChannelSchema, values: FormValues): string[] {
  const flags: string[] = [];
  const composed = row.tokenCompose;
  if (composed) {
    flags.push(`--${composed.flag}`, composed.keys.map((k) => (values[k] ?? '').trim()).join(composed.separator));
  }
  for (const f of row.fields) {
    if (composed?.keys.includes(f.key) || !f.flag || !filled(values[f.key])) continue;
    flags.push(`--${f.flag}`, values[f.key].trim());
  }
  return flags;
}

export type AddRoute = 'login' | 'config' | 'flags';

export function addRoute(row: ChannelSchema): AddRoute {
  if (row.loginRequired) return 'login';
  return row.configWrite ? 'config' : 'flags';
}

// Remote overrides arrive as untyped JSON; keep only well-formed entries.
export function readPluginOverrides(raw: unknown): PluginOverrides {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return {};
  const out: PluginOverrides = {};
  for (const [id, v] of Object.entries(raw as Record<string, unknown>)) {
    if (!v || typeof v !== 'object') continue;
    const e = v as Record<string, unknown>;
    const text = (k: string) => (typeof e[k] === 'string' ? (e[k] as string) : undefined);
    out[id] = { package: text('package'), pluginId: text('pluginId'), builtinSince: text('builtinSince') };
  }
  return out;
}
