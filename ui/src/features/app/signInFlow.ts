import { invoke } from '../../bridge/ipc';
import type { BaseInfo } from '../../bridge/types';
import { BrandConfig } from '../../shared/brand';
import { describeFailure } from '../../shared/failure';
import { errorText } from '../../bridge/errors';
import { delay } from '../../shared/format';
import { clearAnalyticsUserId, EventId, reportEvent, setAnalyticsUserId, track } from '../analytics/analytics';
import { appActions, takePcid, useAppStore } from './appStore';
import { loadAllTexts, t } from '../i18n/store';
import { clearSignInProblem, showSignInProblem } from './signInNotice';
import { tokenStore } from './tokenHooks';
import { resetVaultForTests, vault } from './userTokenVault';

// The account service numbers its sign-in ways differently from us.
export function mapLoginWay(serviceWay: number): number {
  const map: Record<number, number> = { 1: 3, 3: 2, 7: 4, 8: 1 };
  return map[serviceWay] ?? 2;
}

export const RETRY_WAITS_MS = [1000, 2000, 4000];
const nowSeconds = () => Math.floor(Date.now() / 1000);
const nullWhenZero = (n: number) => (n > 0 ? n : null);
const log = (level: 'info' | 'success' | 'warning' | 'error', message: string) =>
  appActions().addLog({ level, message });

// Device registration with the account service.
export const deviceAuth = {
  needsDeviceRegistration: true,
  async initDevice(pcid: string) {
    const d = await invoke('get_client_device_id', { pcid, userToken: null });
    return {
      serverDeviceId: d.device_id,
      userToken: d.user_token ?? '',
      memberId: 0,
      username: '',
      usericon: '',
      isLoggedIn: false,
    };
  },
  async loginFallback(pcid: string, userToken: string) {
    const d = await invoke('get_client_device_id', { pcid, userToken });
    return {
      serverDeviceId: d.device_id,
      memberId: d.member_id,
      username: d.username ?? '',
      usericon: d.usericon ?? '',
      isLoggedIn: d.member_id > 0,
    };
  },
  retryInitDevice(pcid: string) {
    return deviceAuth.initDevice(pcid);
  },
};

async function autoConfigurePlatform(withPurchases: boolean): Promise<void> {
  const s = useAppStore.getState();
  await invoke('platform_auto_configure', {
    userToken: s.userToken,
    pcid: s.pcid,
    memberId: nullWhenZero(s.memberId),
    deviceId: nullWhenZero(s.serverDeviceId),
  });
  const ts = tokenStore();
  await ts.checkToken();
  const refreshes = [ts.fetchBalance(), ts.fetchModels()];
  if (withPurchases) refreshes.push(ts.fetchPurchaseHistory(s.memberId || undefined));
  await Promise.allSettled(refreshes);
}

function failRestore(error: 'token_invalid' | 'network' | 'token_expired', warning: string): void {
  reportEvent(error === 'network' ? EventId.LOGIN_AUTO_RESTORE_FAIL : EventId.LOGIN_TOKEN_INVALID);
  track('auth_login', { method: 'token_restore', status: 'fail', error });
  void vault.clear();
  log('warning', warning);
}

// A sign-in that ends while the application is open is told when it ends, not at the next start.
// Long waits go in steps: a timer holds at most about 24 days.
const LONGEST_WAIT_MS = 2 ** 31 - 1;
let expiryTimer: ReturnType<typeof setTimeout> | null = null;
function stopWatchingExpiry(): void {
  if (expiryTimer) clearTimeout(expiryTimer);
  expiryTimer = null;
}
function watchExpiry(token: string, expiry: number): void {
  stopWatchingExpiry();
  const left = expiry * 1000 - Date.now();
  expiryTimer = setTimeout(
    () => {
      expiryTimer = null;
      const s = useAppStore.getState();
      if (s.userToken !== token || s.loginWay < 2) return;
      if (s.tokenExpireTime * 1000 > Date.now()) return watchExpiry(token, s.tokenExpireTime);
      log('warning', t('login.flow.expired'));
      showSignInProblem(t('login.callback_expired'));
    },
    Math.min(Math.max(left, 0), LONGEST_WAIT_MS),
  );
}

// True when the saved sign-in was restored and nothing more is to be done. Only a saved account
// sign-in waits for the credential store and the texts (a restore can tell of a problem).
async function restoreSignIn(pcid: string): Promise<boolean> {
  if (vault.loginWay() < 2) return false;
  await Promise.all([vault.load(), loadAllTexts()]);
  const token = vault.token();
  const expiry = vault.expiry();
  if (!token || expiry <= nowSeconds()) {
    if (token) {
      failRestore('token_expired', t('login.flow.expired'));
      // It expired while the application was closed: the user finds out now, not at the first refusal.
      showSignInProblem(t('login.callback_expired'));
    } else void vault.clear();
    return false;
  }
  const set = appActions().setIdentity;
  set({ userToken: token, tokenExpireTime: expiry, loginWay: vault.loginWay() });
  watchExpiry(token, expiry);
  let info: BaseInfo;
  try {
    info = await invoke('get_base_info', { pcid, userToken: token });
  } catch (e) {
    const text = errorText(e);
    // eslint-disable-next-line texts/no-cjk-literal -- the account service's own words, matched, never shown
    if (['未登录', 'token', '-1000'].some((m) => text.includes(m)))
      failRestore('token_invalid', t('login.flow.invalid'));
    else failRestore('network', t('login.flow.verify_failed'));
    stopWatchingExpiry();
    return false;
  }
  set({
    memberId: info.member_id,
    username: info.username ?? '',
    usericon: info.usericon ?? '',
    isLoggedIn: true,
    userEmail: info.username ?? '',
  });
  appActions().setAppStateMachine('DEVICE_READY');
  setAnalyticsUserId(String(info.member_id));
  try {
    const d = await invoke('get_client_device_id', { pcid, userToken: token });
    set({ serverDeviceId: d.device_id });
  } catch {
    // the device id only decorates later requests
  }
  if (BrandConfig.api.tokenServiceUrl) await autoConfigurePlatform(false).catch(() => undefined);
  log('success', t('login.flow.auto_signed_in', { name: info.username || t('login.flow.user') }));
  return true;
}

function enterDeviceMode(pcid: string, d: Awaited<ReturnType<typeof deviceAuth.initDevice>>, retried: boolean) {
  appActions().setIdentity({
    pcid,
    serverDeviceId: d.serverDeviceId,
    userToken: d.userToken,
    loginWay: 1,
    isLoggedIn: false,
    username: '',
    usericon: '',
    memberId: 0,
    tokenExpireTime: 0,
    userEmail: null,
  });
  appActions().setAppStateMachine('DEVICE_READY');
  vault.saveLoginWay(1);
  log(
    'success',
    t(retried ? 'login.flow.device_ready_retried' : 'login.flow.device_ready', { pcid: pcid.slice(0, 8) }),
  );
}

// A start-up left over from an earlier page state (a test's reset) stops at its next step.
let generation = 0;
export function resetSignInForTests(): void {
  generation++;
  stopWatchingExpiry();
  resetVaultForTests();
  clearSignInProblem();
}

export async function initDevice(): Promise<void> {
  const run = ++generation;
  const a = appActions();
  a.setDeviceLoading(true);
  a.setAppStateMachine('INIT');
  // The credential store is read (once) and the texts fetched while the device id is made; device
  // mode needs neither, so nothing waits for them unless a saved sign-in is restored.
  void vault.load();
  void loadAllTexts().catch(() => undefined);
  try {
    try {
      const pcid = await takePcid();
      a.setIdentity({ pcid });
      if (await restoreSignIn(pcid)) return;
      enterDeviceMode(pcid, await deviceAuth.initDevice(pcid), false);
      return;
    } catch (first) {
      console.warn('[initDevice] 设备初始化失败:', first);
    }
    for (let i = 0; i < RETRY_WAITS_MS.length; i++) {
      await delay(RETRY_WAITS_MS[i]);
      if (run !== generation) return;
      try {
        const pcid = await invoke('generate_pcid');
        enterDeviceMode(pcid, await deviceAuth.retryInitDevice(pcid), true);
        return;
      } catch (e) {
        console.warn(`[initDevice] 重试 ${i + 1}/3 失败:`, e);
      }
    }
    // The frame must not stay blocked: the user can still deploy without a registered device.
    a.setAppStateMachine('DEVICE_READY');
    log('error', t('login.flow.device_failed'));
  } finally {
    if (run === generation) a.setDeviceLoading(false);
  }
}

export async function openLoginPage(): Promise<void> {
  reportEvent(EventId.OPEN_LOGIN);
  track('auth_login_window', { status: 'open' });
  try {
    await invoke('open_login_window');
    log('info', t('login.flow.window_opened'));
  } catch (e) {
    const text = errorText(e);
    reportEvent(EventId.LOGIN_WINDOW_OPEN_FAIL);
    track('auth_login_window', { status: 'open_fail', error: text });
    log('error', t('login.flow.window_failed', { error: text }));
  }
}

export async function handleLoginSuccess(userToken: string, expireTime: number): Promise<void> {
  reportEvent(EventId.LOGIN_SUCCESS);
  track('auth_login', { method: 'native_window', status: 'success' });
  clearSignInProblem();
  const a = appActions();
  a.setIdentity({ userToken, tokenExpireTime: expireTime, isLoggedIn: true, loginWay: 2 });
  watchExpiry(userToken, expireTime);
  void vault.saveToken(userToken, expireTime);
  vault.saveLoginWay(2);
  log('info', t('login.flow.fetching_user'));
  const pcid = useAppStore.getState().pcid || (await invoke('generate_pcid'));
  try {
    const info = await invoke('get_base_info', { pcid, userToken });
    const way = mapLoginWay(info.login_way);
    vault.saveLoginWay(way);
    a.setIdentity({
      loginWay: way,
      pcid,
      memberId: info.member_id,
      username: info.username ?? '',
      usericon: info.usericon ?? '',
      userEmail: info.username ?? '',
    });
    a.setAppStateMachine('DEVICE_READY');
    setAnalyticsUserId(String(info.member_id));
    log('success', t('login.flow.welcome_back', { name: info.username || t('login.flow.user') }));
  } catch (e) {
    a.setIdentity({ loginWay: 2 });
    vault.saveLoginWay(2);
    log('warning', t('login.flow.user_info_failed', { error: errorText(e) }));
    const why = describeFailure(errorText(e));
    showSignInProblem(t('login.base_info_failed', { error: why.cause }), why.detail);
    const f = await deviceAuth.loginFallback(pcid, userToken);
    a.setIdentity({ pcid, ...f, userEmail: f.username });
    a.setAppStateMachine('DEVICE_READY');
  }
  tokenStore().resetState();
  try {
    await tokenStore().clearToken();
    const s = useAppStore.getState();
    if (s.userToken && s.pcid) {
      await autoConfigurePlatform(true);
      log('success', t('login.flow.platform_configured'));
    }
  } catch (e) {
    log('warning', t('login.flow.platform_failed', { error: errorText(e) }));
  }
}

export async function logout(): Promise<void> {
  reportEvent(EventId.LOGOUT);
  track('auth_logout', { trigger: 'manual' });
  clearAnalyticsUserId();
  stopWatchingExpiry();
  void vault.clear();
  await invoke('clear_login_session').catch((e) => console.warn('[logout] clear_login_session 失败:', e));
  await tokenStore()
    .clearToken()
    .catch((e) => console.warn('[logout] clearToken 失败:', e));
  appActions().setIdentity({
    isLoggedIn: false,
    userEmail: null,
    userToken: '',
    tokenExpireTime: 0,
    username: '',
    usericon: '',
    memberId: 0,
    loginWay: 0,
  });
  appActions().setAppStateMachine('INIT');
  log('info', t('login.flow.signed_out'));
}
