// The main window's side of the popup: the daily decision, the window and the four events.
import { EVENTS, type EventName, type EventPayload } from '../../bridge/events';
import { appWindow, createWindow, emit, getVersion, invoke, listen, openUrl } from '../../bridge/ipc';
import { BrandConfig } from '../../shared/brand';
import { delay } from '../../shared/format';
import { readText, StorageKeys, writeText } from '../../shared/storage';
import { reportEvent, track } from '../analytics/analytics';
import { fetchRemoteConfig } from '../config/remoteConfig';
import {
  fillTemplate,
  isPopupEligible,
  parsePopupHistory,
  popupAddress,
  popupPosition,
  type PopupHistory,
  type PopupSection,
  recordDismissed,
  recordShown,
} from './popupRules';

export const POPUP_LABEL = 'popup-window';

export const readPopupHistory = () => parsePopupHistory(readText(StorageKeys.popupHistory));
export const writePopupHistory = (h: PopupHistory) => writeText(StorageKeys.popupHistory, JSON.stringify(h));

// Flags of this page load of the main window.
const run = { started: false, listening: false, shownThisRun: false };
export function resetPopupRunForTests() {
  run.started = false;
  run.listening = false;
  run.shownThisRun = false;
}

export async function fillUrlTemplate(text: string): Promise<string> {
  if (!text.includes('{')) return text;
  const [pcid, unionid, version, platform] = await Promise.all([
    invoke('get_cached_pcid')
      .then((id) => id ?? invoke('generate_pcid'))
      .catch(() => invoke('generate_pcid'))
      .catch(() => ''),
    invoke('get_union_id_cmd').catch(() => BrandConfig.ids.defaultUnionId),
    getVersion().catch(() => '0.0.0'),
    invoke('detect_platform').catch(() => null),
  ]);
  return fillTemplate(text, {
    unionid: String(unionid),
    pcid: pcid ?? '',
    version: version || '0.0.0',
    appid: String(BrandConfig.ids.appId),
    edition: BrandConfig.edition,
    lang: readText(StorageKeys.language) || BrandConfig.i18n.defaultLanguage,
    os: platform?.os || 'unknown',
  });
}

export async function showPopupWindow(popup: PopupSection): Promise<void> {
  try {
    const labels = await appWindow.all().catch(() => [] as string[]);
    if (labels.includes(POPUP_LABEL)) return;
    const monitor = await appWindow.currentMonitor().catch(() => null);
    const { x, y } = popupPosition(monitor, popup.size);
    await createWindow({
      label: POPUP_LABEL,
      url: popupAddress(popup),
      width: popup.size.width,
      height: popup.size.height,
      x,
      y,
      decorations: false,
      transparent: true,
      shadow: false,
      resizable: false,
      alwaysOnTop: true,
      skipTaskbar: true,
      focus: false,
    });
  } catch (e) {
    console.error('[popup] window not created:', e);
  }
}

export interface PopupRouteHandlers {
  navigate(path: string): void;
  openLogin(): void;
}

export function registerPopupListeners(h: PopupRouteHandlers): void {
  if (run.listening) return;
  run.listening = true;
  void listen(EVENTS.popupShown, () => {
    reportEvent(109);
    track('popup_show');
    writePopupHistory(recordShown(readPopupHistory(), new Date()));
    run.shownThisRun = true;
  }).catch(() => undefined);
  void listen(EVENTS.popupClicked, ({ payload }) => {
    reportEvent(110);
    track('popup_click', { action_type: payload.action, target: payload.target });
    if (payload.action !== 'app_route') return;
    void appWindow
      .show('main')
      .then(() => appWindow.setFocus('main'))
      .catch(() => undefined);
    if (payload.target === 'dialog:login') h.openLogin();
    else h.navigate(payload.target);
  }).catch(() => undefined);
  void listen(EVENTS.popupDismissed, ({ payload }) => {
    writePopupHistory(recordDismissed(readPopupHistory(), payload.type, payload.dismissDays, new Date()));
    reportEvent(112);
    track('popup_close', { dismissed: true, dismiss_type: payload.type });
  }).catch(() => undefined);
  void listen(EVENTS.popupClosed, () => {
    reportEvent(111);
    track('popup_close');
  }).catch(() => undefined);
}

export async function checkAndShowPopup(h: PopupRouteHandlers): Promise<void> {
  if (run.started) return;
  run.started = true;
  registerPopupListeners(h);
  try {
    const settings = await invoke('get_app_settings');
    if (settings.news_push_enabled === false) return;
  } catch {
    return;
  }
  const popup = (await fetchRemoteConfig())?.popup as PopupSection | undefined;
  if (!popup || typeof popup !== 'object') return;
  if (!isPopupEligible(popup, readPopupHistory(), new Date(), run.shownThisRun)) return;
  await delay((popup.rules?.delay_seconds ?? 3) * 1000);
  await showPopupWindow(popup);
}

// The popup window's own actions.
export const popupWindowApi = {
  emit: <E extends EventName>(event: E, payload?: EventPayload<E>) => emit(event, payload).catch(() => undefined),
  close: () => appWindow.close().catch(() => undefined),
  startDragging: () => appWindow.startDragging().catch(() => undefined),
  openUrl: (url: string) => openUrl(url),
};
