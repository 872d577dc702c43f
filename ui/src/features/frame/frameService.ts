import { bridgeError } from '../../bridge/errors';
import { EVENTS } from '../../bridge/events';
import { appWindow, getVersion, invoke, listen, openUrl } from '../../bridge/ipc';
import type { LoginSuccessPayload, PlatformInfo } from '../../bridge/types';
import { BrandConfig } from '../../shared/brand';
import { delay } from '../../shared/format';
import { readText, StorageKeys, writeText } from '../../shared/storage';
import {
  EventId,
  flushReporters,
  reportEvent,
  reportOnline,
  reporter,
  startAnalytics,
  stopReporters,
  track,
} from '../analytics/analytics';
import { appActions } from '../app/appStore';
import { showSignInProblem } from '../app/signInNotice';
import { t } from '../i18n/store';

export const isDeployed = () => invoke('is_vostrelk_deployed');
export const appVersion = () => getVersion();

export async function loadPlatform(): Promise<PlatformInfo | null> {
  try {
    const p = await invoke('detect_platform');
    appActions().setPlatform(p);
    return p;
  } catch (e) {
    console.error('Failed to detect platform:', e);
    return null;
  }
}

export async function syncWindowTitle(): Promise<void> {
  try {
    await appWindow.setTitle(t('titlebar.app_title'));
  } catch (e) {
    console.error('[App] setTitle 失败:', e);
  }
}

export async function syncTrayMenuTexts(): Promise<void> {
  try {
    await invoke('update_tray_menu', {
      showText: t('tray.show'),
      checkUpdateText: t('tray.check_update'),
      quitText: t('tray.quit'),
    });
  } catch (e) {
    console.error('[i18n] 更新托盘菜单文本失败:', e);
  }
}

export function openExternalUrl(url: string): Promise<unknown> {
  let target = url;
  try {
    const u = new URL(url);
    const lang = readText(StorageKeys.language);
    if (lang && BrandConfig.ownHosts.includes(u.host)) {
      u.searchParams.set('lang', lang);
      target = u.toString();
    }
  } catch {
    // not a URL we can edit: opened as given
  }
  return openUrl(target).catch((e) => console.error('open url failed:', e));
}

export const EXIT_FLUSH_LIMIT_MS = 3000;

// The wait for the reporters is bounded so a network stall never keeps the window open.
export async function exitApplication(): Promise<void> {
  await appWindow.hide().catch(() => undefined);
  reportEvent(EventId.APP_EXIT);
  track('app_exit', { session_duration_ms: Math.round(performance.now()) });
  await Promise.race([flushReporters(), delay(EXIT_FLUSH_LIMIT_MS)]);
  await invoke('request_exit').catch((e) => console.error('request_exit failed:', e));
  await appWindow.close().catch(() => undefined);
}

export async function closeMainWindow(): Promise<void> {
  let toTray: boolean;
  try {
    toTray = (await invoke('get_app_settings')).close_to_tray === true;
  } catch {
    toTray = false;
  }
  if (toTray) await appWindow.hide().catch(() => undefined);
  else await exitApplication();
}

export const windowOps = {
  minimize: () => appWindow.minimize().catch(() => undefined),
  toggleMaximize: async () => {
    try {
      if (await appWindow.isMaximized()) await appWindow.unmaximize();
      else await appWindow.maximize();
    } catch {
      // the window keeps its size
    }
  },
};

let launchTracked = false;
export async function startReporters(platform?: Promise<PlatformInfo | null>): Promise<void> {
  void reporter.init().then(() => {
    reportEvent(EventId.APP_START);
    reportOnline();
  });
  await startAnalytics(platform);
  // Strict mode mounts twice in development; one start per page load is what counts.
  if (launchTracked) return;
  launchTracked = true;
  track('app_start', { is_first_launch: readText(StorageKeys.analyticsLaunched) === null });
  writeText(StorageKeys.analyticsLaunched, '1');
}

export function stopAllReporters(): void {
  stopReporters();
}

// Seconds since 1970 stay below this for the next thousands of years; a larger expiry is a time in
// milliseconds, which read as seconds would keep the sign-in until the year 58926.
const LATEST_EXPIRY_SECONDS = 100_000_000_000;

// A sign-in whose expiry is missing, already past or not in seconds would be thrown away at the next
// start, or never: it is refused now, while the user can still sign in again.
export function callbackExpiryProblem(expireTime: unknown, nowSeconds: number): 'invalid' | 'expired' | null {
  if (typeof expireTime !== 'number' || !Number.isFinite(expireTime) || expireTime <= 0) return 'invalid';
  if (expireTime >= LATEST_EXPIRY_SECONDS) return 'invalid';
  return expireTime <= nowSeconds ? 'expired' : null;
}

export async function acceptLoginSuccess(p: LoginSuccessPayload | null | undefined): Promise<void> {
  const token = p?.user_token ?? '';
  let error = 'missing_token';
  const expiry = token ? callbackExpiryProblem(p?.expire_time, Math.floor(Date.now() / 1000)) : null;
  if (expiry) {
    error = `${expiry}_expire_time`;
    showSignInProblem(t(expiry === 'expired' ? 'login.callback_expired' : 'login.callback_invalid'));
  } else if (token) {
    try {
      await appActions().handleLoginSuccess(token, Number(p?.expire_time ?? 0));
      return;
    } catch (e) {
      error = bridgeError(e).raw;
    }
  } else {
    // The window closed on a callback that signs no one in: the user is told, not left guessing.
    showSignInProblem(t('login.callback_invalid'));
  }
  reportEvent(EventId.LOGIN_CALLBACK_INVALID);
  track('auth_login', { method: 'native_callback', status: 'fail', error });
}

export const listenLoginSuccess = () => listen(EVENTS.loginSuccess, (e) => void acceptLoginSuccess(e.payload));

export { copyText } from '../../shared/clipboard';

export const startWindowDrag = () => appWindow.startDragging().catch(() => undefined);

export function openCustomerService(show: (d: 'customer_service') => void): void {
  reportEvent(EventId.OPEN_CUSTOMER_SERVICE);
  track('feature_open', { feature: 'customer_service' });
  show('customer_service');
}
