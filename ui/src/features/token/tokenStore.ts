// The built-in platform's balance, models, availability and records, shared by every page that shows it.
import { registerTokenStore } from '../app/tokenHooks';
import { create } from 'zustand';
import { errorText } from '../../bridge/errors';
import { reportEvent, track } from '../analytics/analytics';
import { tokenApi, type FragmentToken, type PlatformModel, type PurchaseRecord } from './tokenApi';
import {
  type BalanceFailure,
  balanceFailure,
  FRAGMENT_DISMISSED_KEY,
  modelSortList,
  pickRecommendedModel,
  sortModels,
} from './tokenRules';

export interface TokenData {
  balance: number;
  usedQuota: number;
  currentUsedQuota: number;
  currentExpiredTime: number;
  fragmentQuota: number;
  isFragmentActive: boolean;
  fragmentTokens: FragmentToken[];
  hasToken: boolean;
  isLoading: boolean;
  error: string | null;
  // Set while the last balance read failed; the figures then are those of the last good read.
  balanceError: BalanceFailure | null;
  mergeError: string | null;
  models: PlatformModel[];
  modelsLoading: boolean;
  bridgeAvailable: boolean | null;
  bridgeChecking: boolean;
  usageLogs: unknown[];
  usageTotal: number;
  usagePage: number;
  usageLoading: boolean;
  purchaseHistory: PurchaseRecord[];
  purchaseHistoryLoading: boolean;
  // Why the last read of the history failed; the list then is the one read before, if any.
  purchaseHistoryError: string | null;
  showFragmentDialog: boolean;
  fragmentMerging: boolean;
  lastBalanceFetchedAt: number;
  conversedSinceLastFetch: boolean;
}

export function initialTokenData(): TokenData {
  return {
    balance: 0,
    usedQuota: 0,
    currentUsedQuota: 0,
    currentExpiredTime: -1,
    fragmentQuota: 0,
    isFragmentActive: false,
    fragmentTokens: [],
    hasToken: false,
    isLoading: false,
    error: null,
    balanceError: null,
    mergeError: null,
    models: [],
    modelsLoading: false,
    bridgeAvailable: null,
    bridgeChecking: false,
    usageLogs: [],
    usageTotal: 0,
    usagePage: 1,
    usageLoading: false,
    purchaseHistory: [],
    purchaseHistoryLoading: false,
    purchaseHistoryError: null,
    showFragmentDialog: false,
    fragmentMerging: false,
    lastBalanceFetchedAt: 0,
    conversedSinceLastFetch: false,
  };
}

const emptyBalance = {
  balance: 0,
  usedQuota: 0,
  currentUsedQuota: 0,
  currentExpiredTime: -1,
  fragmentQuota: 0,
  isFragmentActive: false,
  fragmentTokens: [] as FragmentToken[],
};
const resetValues = (): Partial<TokenData> => ({
  ...emptyBalance,
  hasToken: false,
  balanceError: null,
  models: [],
  usageLogs: [],
  purchaseHistory: [],
  purchaseHistoryError: null,
});

const warn = (action: string, e: unknown) => console.warn(`[TokenStore] ${action}`, errorText(e));

type Set = (p: Partial<TokenData>) => void;
type Get = () => TokenData & { actions: TokenActions };

async function loadBalance(set: Set) {
  const r = await tokenApi.getBalance();
  set({
    balance: r.balance,
    usedQuota: r.usedQuota,
    fragmentTokens: r.fragmentTokens ?? [],
    currentUsedQuota: r.currentUsedQuota ?? 0,
    currentExpiredTime: r.currentExpiredTime ?? -1,
    fragmentQuota: r.fragmentQuota ?? 0,
    isFragmentActive: r.isFragmentActive ?? false,
    hasToken: true,
    balanceError: null,
    lastBalanceFetchedAt: Date.now(),
    conversedSinceLastFetch: false,
  });
  return r;
}

type Flag = 'modelsLoading' | 'usageLoading' | 'purchaseHistoryLoading';
// A load whose failure is only logged and leaves the old values, with its loading flag around it.
async function loggedLoad(set: Set, flag: Flag, action: string, run: () => Promise<void>) {
  set({ [flag]: true });
  try {
    await run();
  } catch (e) {
    warn(action, e);
  }
  set({ [flag]: false });
}

function makeActions(set: Set, get: Get) {
  return {
    async checkBridgeHealth(): Promise<boolean> {
      set({ bridgeChecking: true });
      const start = Date.now();
      let ok = false;
      try {
        ok = (await tokenApi.checkBridgeHealth()) === true;
      } catch (e) {
        warn('checkBridgeHealth', e);
      }
      set({ bridgeAvailable: ok });
      if (!ok) {
        reportEvent(166);
        track('token_bridge', { status: 'fail', latency_ms: Date.now() - start });
      }
      set({ bridgeChecking: false });
      return ok;
    },
    async fetchBalance(): Promise<void> {
      set({ isLoading: true, error: null });
      try {
        const r = await loadBalance(set);
        reportEvent(160);
        track('token_balance', {
          action: 'fetch',
          balance: r.balance,
          fragment_quota: r.fragmentQuota ?? 0,
          token_count: r.totalValidTokens,
        });
        if (r.balance <= 0 && !(r.fragmentTokens ?? []).length) {
          reportEvent(161);
          track('token_balance', { action: 'insufficient', balance: 0 });
        }
      } catch (e) {
        warn('fetchBalance', e);
        const failure = balanceFailure(e);
        // Without a stored key there is nothing to show; any other failure keeps the key and the
        // last good figures, so a refresh retries the read instead of setting the platform up again.
        if (failure) set({ error: errorText(e), balanceError: failure });
        else set({ error: errorText(e), ...emptyBalance, hasToken: false });
      }
      set({ isLoading: false });
    },
    async silentFetchBalance(): Promise<number | null> {
      try {
        return (await loadBalance(set)).balance;
      } catch (e) {
        warn('silentFetchBalance', e);
        const failure = balanceFailure(e);
        if (failure) set({ balanceError: failure });
        return null;
      }
    },
    markConversed: () => set({ conversedSinceLastFetch: true }),
    async fetchModels(): Promise<void> {
      await loggedLoad(set, 'modelsLoading', 'fetchModels', async () => {
        const data = (await tokenApi.getModels())?.data ?? [];
        const pinned = pickRecommendedModel(
          get().balance,
          data.map((m) => m.id),
        );
        set({ models: sortModels(data, pinned, modelSortList()) });
      });
    },
    async fetchUsage(page = 1, model?: string): Promise<void> {
      await loggedLoad(set, 'usageLoading', 'fetchUsage', async () => {
        const r = await tokenApi.getUsage(page, model);
        const data = r?.data ?? [];
        set({
          usageLogs: page === 1 ? data : [...get().usageLogs, ...data],
          usageTotal: r?.total ?? 0,
          usagePage: page,
        });
      });
    },
    async checkToken(): Promise<void> {
      let has = false;
      try {
        has = (await tokenApi.hasToken()) === true;
      } catch (e) {
        warn('checkToken', e);
      }
      set({ hasToken: has });
    },
    async saveToken(token: string, userId: number): Promise<void> {
      await tokenApi.saveToken(token, userId);
      set({ hasToken: true });
    },
    async clearToken(): Promise<void> {
      await tokenApi.clearToken();
      set(resetValues());
    },
    resetState: () => set({ ...resetValues(), error: null }),
    async fetchUserToken(userToken: string, pcid: string, memberId: number | null, deviceId: number | null) {
      try {
        await tokenApi.fetchUserToken(userToken, pcid, memberId, deviceId);
        set({ hasToken: true });
        await get().actions.fetchBalance();
        return true;
      } catch (e) {
        warn('fetchUserToken', e);
        set({ error: errorText(e) });
        return false;
      }
    },
    async fetchPurchaseHistory(memberId?: number | null, deviceId?: number | string | null): Promise<void> {
      await loggedLoad(set, 'purchaseHistoryLoading', 'fetchPurchaseHistory', async () => {
        try {
          const r = await tokenApi.getPurchaseHistory(memberId, deviceId);
          set({ purchaseHistory: r?.records ?? [], purchaseHistoryError: null });
        } catch (e) {
          set({ purchaseHistoryError: errorText(e) });
          throw e;
        }
      });
    },
    clearError: () => set({ error: null }),
    async mergeFragment(sourceTokenId: number, targetTokenId: number, memberId: number): Promise<boolean> {
      set({ fragmentMerging: true, mergeError: null });
      track('token_fragment', { action: 'merge_start' });
      let ok = false;
      try {
        await tokenApi.mergeFragmentToken(sourceTokenId, targetTokenId, memberId);
        set({ showFragmentDialog: false });
        const a = get().actions;
        await Promise.all([a.fetchBalance(), a.fetchPurchaseHistory(memberId)]);
        reportEvent(163);
        track('token_fragment', { action: 'merge_success' });
        ok = true;
      } catch (e) {
        warn('mergeFragment', e);
        set({ error: errorText(e), mergeError: errorText(e) });
        reportEvent(164);
        track('token_fragment', { action: 'merge_fail', error: errorText(e) });
      }
      set({ fragmentMerging: false });
      return ok;
    },
    dismissFragmentDialog(): void {
      try {
        sessionStorage.setItem(FRAGMENT_DISMISSED_KEY, '1');
      } catch {
        // storage refused: the dialog still closes
      }
      set({ showFragmentDialog: false, mergeError: null });
    },
    openFragmentDialog: () => set({ showFragmentDialog: true, mergeError: null }),
  };
}
export type TokenActions = ReturnType<typeof makeActions>;

export const useTokenStore = create<TokenData & { actions: TokenActions }>((set, get) => ({
  ...initialTokenData(),
  actions: makeActions(set, get),
}));

export const tokenActions = () => useTokenStore.getState().actions;
export const tokenState = () => useTokenStore.getState();
export const resetTokenStoreForTests = () => useTokenStore.setState(initialTokenData());

export const useTokenActions = () => useTokenStore((s) => s.actions);
export const useBalance = () => useTokenStore((s) => s.balance);
export const useUsedQuota = () => useTokenStore((s) => s.usedQuota);
export const useExpiredTime = () => useTokenStore((s) => s.currentExpiredTime);
export const useFragmentQuota = () => useTokenStore((s) => s.fragmentQuota);
export const useFragmentActive = () => useTokenStore((s) => s.isFragmentActive);
export const useFragmentTokens = () => useTokenStore((s) => s.fragmentTokens);
export const useHasToken = () => useTokenStore((s) => s.hasToken);
export const useBalanceLoading = () => useTokenStore((s) => s.isLoading);
export const usePlatformModels = () => useTokenStore((s) => s.models);
export const useModelsLoading = () => useTokenStore((s) => s.modelsLoading);
export const useBridgeAvailable = () => useTokenStore((s) => s.bridgeAvailable);
export const useBridgeChecking = () => useTokenStore((s) => s.bridgeChecking);
export const usePurchaseHistory = () => useTokenStore((s) => s.purchaseHistory);
export const usePurchaseHistoryLoading = () => useTokenStore((s) => s.purchaseHistoryLoading);
export const usePurchaseHistoryError = () => useTokenStore((s) => s.purchaseHistoryError);
export const useShowFragmentDialog = () => useTokenStore((s) => s.showFragmentDialog);
export const useFragmentMerging = () => useTokenStore((s) => s.fragmentMerging);
export const useMergeError = () => useTokenStore((s) => s.mergeError);
export const useBalanceError = () => useTokenStore((s) => s.balanceError);
export const useBalanceFetchedAt = () => useTokenStore((s) => s.lastBalanceFetchedAt);

// The sign-in flow refreshes or clears the platform's state through this registration.
registerTokenStore({
  resetState: () => tokenActions().resetState(),
  clearToken: () => tokenActions().clearToken(),
  checkToken: () => tokenActions().checkToken(),
  fetchBalance: () => tokenActions().fetchBalance(),
  fetchModels: () => tokenActions().fetchModels(),
  fetchPurchaseHistory: (memberId) => tokenActions().fetchPurchaseHistory(memberId),
});
