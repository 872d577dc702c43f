import { invoke } from '../../bridge/ipc';
import { BrandConfig } from '../../shared/brand';
import { readJson, StorageKeys, writeText } from '../../shared/storage';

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
export interface RemoteConfig {
  cache_ttl_minutes?: number;
  deploy?: { sources?: { node?: SourceEntry[]; npm?: SourceEntry[] }; showSecurityWarning?: boolean };
  [k: string]: unknown;
}

const MANIFEST_TTL_MS = 3_600_000;

export async function buildConfigUrl(url: string): Promise<string> {
  const [u, v] = await Promise.all([
    invoke<number>('get_union_id_cmd').catch(() => BrandConfig.ids.defaultUnionId),
    invoke<string>('get_app_version').catch(() => '0.0.0.0'),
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
    const text = await invoke<string>('fetch_cdn_manifest', { url: await getManifestUrl() });
    JSON.parse(text);
    writeText(StorageKeys.manifestCache, JSON.stringify({ data: text, fetchedAt: now }));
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
