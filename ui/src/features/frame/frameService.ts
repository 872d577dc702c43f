import { appWindow, getVersion, invoke, openUrl } from '../../bridge/ipc';
import type { AppSettings, PlatformInfo } from '../../bridge/types';
import { BrandConfig } from '../../shared/brand';
import { delay } from '../../shared/format';
import { readText, StorageKeys } from '../../shared/storage';
import { reportEvent, track } from '../analytics/analytics';
import { appActions } from '../app/appStore';
import { t } from '../i18n/store';

export const isDeployed = () => invoke<boolean>('is_vostrelk_deployed');
export const appVersion = () => getVersion();

export async function loadPlatform(): Promise<void> {
  try {
    appActions().setPlatform(await invoke<PlatformInfo>('detect_platform'));
  } catch (e) {
    console.error('Failed to detect platform:', e);
  }
}

export async function syncWindowTitle(): Promise<void> {
  try {
    await appWindow.setTitle(t('titlebar.app_title', { productName: BrandConfig.brand.productName }));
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

// The wait for the reporters is bounded so a network stall never keeps the window open.
export async function exitApplication(flushes: Promise<unknown>[] = []): Promise<void> {
  await appWindow.hide().catch(() => undefined);
  reportEvent(4);
  track('app_exit', { session_duration_ms: Math.round(performance.now()) });
  await Promise.race([Promise.allSettled(flushes), delay(3000)]);
  await invoke('request_exit').catch((e) => console.error('request_exit failed:', e));
  await appWindow.close().catch(() => undefined);
}

export async function closeMainWindow(): Promise<void> {
  let toTray: boolean;
  try {
    toTray = (await invoke<AppSettings>('get_app_settings')).close_to_tray === true;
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
