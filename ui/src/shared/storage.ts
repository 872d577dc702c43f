// Local storage with failures treated as missing values.
export const StorageKeys = {
  language: 'vostrelk-language',
  theme: 'vostrelk-theme',
  autoUpdate: 'vostrelk_auto_update',
  skippedVersion: 'vostrelk_skipped_version',
  loginWay: 'vostrelk_login_way',
  userToken: 'vostrelk_user_token',
  tokenExpireTime: 'vostrelk_token_expire_time',
  featureTour: 'ai_feature_tour_state',
  popupHistory: 'vostrelk-popup-history',
  remoteConfigCache: 'vostrelk-remote-config-cache',
  manifestCache: 'vostrelk-manifest-cache',
  analyticsLaunched: 'vostrelk-analytics-launched',
} as const;

export function readText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // a full or disabled storage only loses the remembered value
  }
}

export function readJson<T>(key: string): T | null {
  const raw = readText(key);
  if (raw === null) return null;
  try {
    return JSON.parse(raw) as T;
  } catch {
    return null;
  }
}

export function removeText(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // nothing to forget
  }
}
