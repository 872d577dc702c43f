import { invoke } from '../../bridge/ipc';
import { BrandConfig } from '../../shared/brand';
import { errorText } from '../../shared/format';
import { readJson, StorageKeys, writeText } from '../../shared/storage';
import { reportEvent, track } from '../analytics/analytics';
import { buildConfigUrl, type RemoteConfig } from './remoteConfig';

interface Entry {
  data: RemoteConfig;
  fetchedAt: number;
}

function cached(): Entry | null {
  const e = readJson<Entry>(StorageKeys.remoteConfigCache);
  return e && typeof e.data === 'object' && e.data !== null && typeof e.fetchedAt === 'number' ? e : null;
}

// The remote configuration, fresh from its server or from the cache while that is young enough;
// any failure falls back to the cached copy of any age.
export async function fetchRemoteConfig(now = Date.now()): Promise<RemoteConfig | null> {
  const c = cached();
  const ttl = (typeof c?.data.cache_ttl_minutes === 'number' ? c.data.cache_ttl_minutes : 60) * 60_000;
  if (c && now - c.fetchedAt < ttl) {
    reportEvent(108);
    track('popup_config_fetch', { status: 'cache_hit', has_popup: Boolean(c.data.popup) });
    return c.data;
  }
  try {
    const text = await invoke<string>('fetch_popup_config', {
      url: await buildConfigUrl(BrandConfig.api.remoteConfigUrl),
    });
    const data = JSON.parse(text) as RemoteConfig;
    if (typeof data !== 'object' || data === null) throw new Error('remote configuration is not an object');
    writeText(StorageKeys.remoteConfigCache, JSON.stringify({ data, fetchedAt: now }));
    reportEvent(108);
    track('popup_config_fetch', { status: 'success', has_popup: Boolean(data.popup) });
    return data;
  } catch (e) {
    reportEvent(113);
    track('popup_config_fetch', { status: 'fail', error: errorText(e) });
    return c?.data ?? null;
  }
}
