import { invoke } from '../../bridge/ipc';
import { BrandConfig } from '../../shared/brand';
import { errorText } from '../../bridge/errors';
import { readJson, StorageKeys, writeText } from '../../shared/storage';
import { EventId, reportEvent, track } from '../analytics/analytics';

export interface PackageInfo {
  url: string;
  size?: number;
  sha256?: string;
}
export interface ComponentManifest {
  version: string;
  packages?: Record<string, PackageInfo>;
}
export interface Manifest {
  cdn_base_url?: string;
  node?: ComponentManifest;
  vostrelk_with_deps?: ComponentManifest;
  [k: string]: unknown;
}
export interface SourceEntry {
  url: string;
  eventId: number;
}
export type LanguageMap = { default?: string } & Record<string, string | undefined>;
export interface AiRecommendation {
  provider_id: string;
  priority?: number;
  badge?: LanguageMap;
  tagline?: LanguageMap;
  badge_color?: string;
}
export interface ModelTier {
  min_quota: number;
  default: string;
}
export interface RemoteConfig {
  cache_ttl_minutes?: number;
  popup?: Record<string, unknown>;
  deploy?: {
    sources?: { node?: SourceEntry[]; npm?: SourceEntry[] };
    showSecurityWarning?: boolean;
    plugins?: Record<string, unknown>;
  };
  ai_recommendations?: AiRecommendation[];
  model_recommend_tiers?: ModelTier[];
  model_sort?: string[];
  [k: string]: unknown;
}

const MANIFEST_TTL_MS = 3_600_000;

export async function buildConfigUrl(url: string): Promise<string> {
  const [u, v] = await Promise.all([
    invoke('get_union_id_cmd').catch(() => BrandConfig.ids.defaultUnionId),
    invoke('get_app_version').catch(() => '0.0.0.0'),
  ]);
  const out = new URL(url);
  out.searchParams.set('a', String(BrandConfig.ids.appId));
  out.searchParams.set('u', String(u));
  out.searchParams.set('v', v);
  return out.toString();
}

export const getManifestUrl = () => buildConfigUrl(BrandConfig.api.manifestApiUrl);

interface CacheEntry {
  data: unknown;
  fetchedAt: unknown;
}

// An entry counts only when its text still parses and it carries a time.
function manifestCache(): { data: string; fetchedAt: number } | null {
  const e = readJson<CacheEntry>(StorageKeys.manifestCache);
  if (!e || typeof e.data !== 'string' || typeof e.fetchedAt !== 'number') return null;
  try {
    JSON.parse(e.data);
  } catch {
    return null;
  }
  return { data: e.data, fetchedAt: e.fetchedAt };
}

export async function fetchCdnManifest(now = Date.now()): Promise<string> {
  const cached = manifestCache();
  if (cached && now - cached.fetchedAt < MANIFEST_TTL_MS) return cached.data;
  try {
    const text = await invoke('fetch_cdn_manifest', { url: await getManifestUrl() });
    // Only a list that names what to install is kept: an error document would stand in for the
    // real list until the cache expired.
    const doc = JSON.parse(text) as Manifest | null;
    if (doc?.node?.version) writeText(StorageKeys.manifestCache, JSON.stringify({ data: text, fetchedAt: now }));
    return text;
  } catch (e) {
    if (cached) return cached.data;
    throw e;
  }
}

export function readRemoteConfigCache(): RemoteConfig | null {
  const e = readJson<CacheEntry>(StorageKeys.remoteConfigCache);
  return e && typeof e.data === 'object' && e.data !== null ? (e.data as RemoteConfig) : null;
}

export function getDeployConfig(): NonNullable<RemoteConfig['deploy']> {
  return readRemoteConfigCache()?.deploy ?? {};
}

const DEFAULT_TTL_MINUTES = 60;

function remoteCache(): { data: RemoteConfig; fetchedAt: number } | null {
  const e = readJson<CacheEntry>(StorageKeys.remoteConfigCache);
  if (!e || typeof e.data !== 'object' || e.data === null || typeof e.fetchedAt !== 'number') return null;
  return { data: e.data as RemoteConfig, fetchedAt: e.fetchedAt };
}

const hasPopup = (c: RemoteConfig | null | undefined) => Boolean(c?.popup);

export async function fetchRemoteConfig(now = Date.now()): Promise<RemoteConfig | null> {
  const cached = remoteCache();
  const ttl = typeof cached?.data.cache_ttl_minutes === 'number' ? cached.data.cache_ttl_minutes : DEFAULT_TTL_MINUTES;
  if (cached && now - cached.fetchedAt < ttl * 60_000) {
    reportEvent(EventId.POPUP_CONFIG_FETCH);
    track('popup_config_fetch', { status: 'cache_hit', has_popup: hasPopup(cached.data) });
    return cached.data;
  }
  try {
    const answer = await invoke('fetch_popup_config', {
      url: await buildConfigUrl(BrandConfig.api.remoteConfigUrl),
    });
    const data = (typeof answer === 'string' ? JSON.parse(answer) : answer) as RemoteConfig;
    if (!data || typeof data !== 'object') throw new Error('remote configuration is not an object');
    writeText(StorageKeys.remoteConfigCache, JSON.stringify({ data, fetchedAt: now }));
    reportEvent(EventId.POPUP_CONFIG_FETCH);
    track('popup_config_fetch', { status: 'success', has_popup: hasPopup(data) });
    return data;
  } catch (e) {
    reportEvent(EventId.POPUP_CONFIG_FAIL);
    track('popup_config_fetch', { status: 'fail', error: errorText(e) });
    return cached?.data ?? null;
  }
}

export function getAiRecommendations(): AiRecommendation[] {
  const list: unknown = readRemoteConfigCache()?.ai_recommendations;
  if (!Array.isArray(list)) return [];
  // The document comes from a server: an entry without a provider id cannot be shown.
  return (list as AiRecommendation[])
    .filter((r) => r && typeof r.provider_id === 'string')
    .sort((a, b) => (a.priority ?? 99) - (b.priority ?? 99))
    .slice(0, 2);
}

interface RecommendTier {
  min_quota?: number;
  default?: string;
}

// The richest tier the balance reaches whose default is on offer, else the lowest tier's default. A
// damaged cache (no list, entries without numbers) counts as no tiers rather than breaking the caller.
export function pickRecommendedModel(
  balance: number,
  models: string[],
  tiers: unknown = readRemoteConfigCache()?.model_recommend_tiers,
): string | null {
  const list = (Array.isArray(tiers) ? tiers : []).filter((t): t is RecommendTier => !!t && typeof t === 'object');
  const sorted = [...list].sort((a, b) => (b.min_quota ?? 0) - (a.min_quota ?? 0));
  const hit = sorted.find((t) => balance >= (t.min_quota ?? 0) && !!t.default && models.includes(t.default));
  if (hit?.default) return hit.default;
  const lowest = sorted.at(-1);
  return lowest?.default && models.includes(lowest.default) ? lowest.default : null;
}

export function getModelSort(): string[] {
  const v = readRemoteConfigCache()?.model_sort;
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

// Compares runs of digits as numbers, so m-10 sorts after m-9.
const natural = new Intl.Collator('en', { numeric: true });

// The pinned id first, then the ids of the order list in its order (each once), then the rest by id
// from high to low.
export function sortModels<T extends { id: string }>(entries: T[], pinned?: string | null, order: string[] = []): T[] {
  const rest = [...entries];
  const out: T[] = [];
  const take = (id: string) => {
    const i = rest.findIndex((e) => e.id === id);
    if (i >= 0) out.push(...rest.splice(i, 1));
  };
  if (pinned) take(pinned);
  order.forEach(take);
  rest.sort((a, b) => natural.compare(b.id, a.id));
  return [...out, ...rest];
}

export function localizedText(map: LanguageMap | null | undefined, language: string): string | undefined {
  if (!map) return undefined;
  return map[language] ?? map.default;
}

async function homeJoin(name: string): Promise<string> {
  const [home, platform] = await Promise.all([invoke('get_home_dir'), invoke('detect_platform')]);
  return `${home}${platform.os === 'windows' ? '\\' : '/'}${name}`;
}

export async function getDefaultInstallPath(): Promise<string> {
  try {
    const saved = await invoke('get_install_path');
    if (saved) return saved;
    return await homeJoin('revirizirer');
  } catch {
    return '/opt/vostrelk';
  }
}

export async function getVostrelkWorkDir(): Promise<string> {
  return homeJoin('.vostrelk').catch(() => '~/.vostrelk');
}
