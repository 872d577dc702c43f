// What the balance card does on mount, on a manual refresh and when the window shows again.
import { reportEvent, track } from '../analytics/analytics';
import { useAppStore } from '../app/appStore';
import { tokenApi } from './tokenApi';
import { errorText } from '../../bridge/errors';
import { isBalanceStale } from './tokenRules';
import { tokenActions, tokenState } from './tokenStore';

// One per mounted card: keeps a second automatic configuration from starting while one runs or
// after one succeeded.
export interface CardSession {
  configuring: boolean;
}

const identity = () => {
  const s = useAppStore.getState();
  return { userToken: s.userToken, pcid: s.pcid, memberId: s.memberId, deviceId: s.serverDeviceId };
};

export const balanceStale = () => {
  const s = tokenState();
  return isBalanceStale(s.lastBalanceFetchedAt, s.conversedSinceLastFetch);
};

export async function ensureConfiguredAndFetch(session: CardSession): Promise<void> {
  const id = identity();
  const a = tokenActions();
  if (id.memberId) void a.fetchPurchaseHistory(id.memberId);
  let present = tokenState().hasToken;
  if (!present && id.userToken && id.pcid) {
    if (session.configuring) return;
    session.configuring = true;
    try {
      await tokenApi.autoConfigure(id.userToken, id.pcid, id.memberId || null, id.deviceId || null);
      await a.checkToken();
      present = true;
      reportEvent(167);
      track('token_configure', { status: 'success' });
    } catch (e) {
      session.configuring = false;
      const error = errorText(e);
      console.warn('[PlatformBalanceCard] auto configure failed', error);
      reportEvent(168);
      track('token_configure', { status: 'fail', error });
    }
  }
  if (present) await Promise.all([a.fetchBalance(), a.fetchModels()]);
}

export async function onCardMount(session: CardSession): Promise<void> {
  const s = tokenState();
  if (s.bridgeAvailable === true) {
    if (s.hasToken) {
      if (balanceStale()) await tokenActions().silentFetchBalance();
    } else await ensureConfiguredAndFetch(session);
  } else if (s.bridgeAvailable === null) {
    if (await tokenActions().checkBridgeHealth()) await ensureConfiguredAndFetch(session);
  }
}

export async function onWindowVisible(): Promise<void> {
  const s = tokenState();
  if (s.bridgeAvailable === true && s.hasToken && balanceStale()) await tokenActions().silentFetchBalance();
}

export async function manualRefresh(session: CardSession): Promise<void> {
  track('token_balance', { action: 'refresh', trigger: 'manual' });
  const a = tokenActions();
  if (!(await a.checkBridgeHealth())) return;
  if (tokenState().hasToken) await Promise.all([a.fetchBalance(), a.fetchModels()]);
  else {
    session.configuring = false;
    await ensureConfiguredAndFetch(session);
  }
  const memberId = identity().memberId;
  if (memberId) void a.fetchPurchaseHistory(memberId);
}
