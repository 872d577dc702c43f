// One thin wrapper per token command; every page reaches the token service through here.
import { invoke } from '../../bridge/ipc';

export interface FragmentToken {
  token_id: number;
  name: string;
  remain_quota: number;
}
export interface BalanceResult {
  balance: number;
  usedQuota: number;
  currentUsedQuota?: number;
  currentExpiredTime?: number;
  fragmentQuota?: number;
  isFragmentActive?: boolean;
  fragmentTokens?: FragmentToken[] | null;
  totalValidTokens?: number;
}
export interface TierInfo {
  label: string;
  input_ratio: number;
}
export interface PlatformModel {
  id: string;
  model_ratio?: number;
  billing_mode?: string;
  min_ratio?: number;
  max_ratio?: number;
  tiers?: TierInfo[];
  [k: string]: unknown;
}
export interface PurchaseRecord {
  token_id: number;
  name: string;
  grant_type: string;
  status: string;
  remain_quota: number;
  used_quota: number;
  created_time?: number | string | null;
  expired_time?: number | string | null;
}
export interface AutoConfigureResult {
  success?: boolean;
  model_count?: number;
  models?: string[];
  default_model?: string;
  [k: string]: unknown;
}
export interface UsageResult {
  data?: unknown[];
  total?: number;
}

export const tokenApi = {
  checkBridgeHealth: () => invoke('token_check_bridge_health'),
  getBalance: () => invoke('token_get_balance'),
  getModels: () => invoke('token_get_models'),
  getUsage: (page: number, model?: string | null) => invoke('token_get_usage', { page, model: model ?? null }),
  chat: (body: unknown, requestId: string) => invoke('token_chat', { body, requestId }),
  hasToken: () => invoke('token_has_stored_token'),
  saveToken: (token: string, userId: number) => invoke('token_save_token', { token, userId }),
  clearToken: () => invoke('token_clear_token'),
  fetchUserToken: (userToken: string, pcid: string, memberId: number | null, deviceId: number | null) =>
    invoke('token_fetch_user_token', { userToken, pcid, memberId, deviceId }),
  // The bridge takes the device id of the records query as text.
  getPurchaseHistory: (memberId?: number | null, deviceId?: number | string | null) =>
    invoke('token_get_purchase_history', {
      memberId: memberId || null,
      deviceId: deviceId ? String(deviceId) : null,
    }),
  refreshCurrentToken: (memberId: number) => invoke('token_refresh_current_token', { memberId }),
  mergeFragmentToken: (sourceTokenId: number, targetTokenId: number, memberId: number) =>
    invoke('token_merge_fragment', { sourceTokenId, targetTokenId, memberId }),
  autoConfigure: (userToken: string, pcid: string, memberId: number | null, deviceId: number | null) =>
    invoke('platform_auto_configure', { userToken, pcid, memberId, deviceId }),
};
