// The token panel's rules as plain functions: model order, notices, staleness, chips, records and fragments.
import { bridgeError } from '../../bridge/errors';
import { t, type TextKey } from '../i18n/store';
import type { FragmentToken, PlatformModel, PurchaseRecord } from './tokenApi';

export const BALANCE_REUSE_MS = 120_000;
export const REFRESH_COOLDOWN_S = 30;
export const VISIBLE_CHIPS = 12;
export const FRAGMENT_DISMISSED_KEY = 'fragment_dialog_dismissed';

// Model order and the recommended model are the remote configuration's rules.
export { getModelSort as modelSortList, pickRecommendedModel, sortModels } from '../config/remoteConfig';

export type Notice = 'no_quota' | 'quota_exhausted' | 'fragment' | null;
export interface NoticeInput {
  isLoading: boolean;
  balance: number;
  fragmentQuota: number;
  isFragmentActive: boolean;
  usedQuota: number;
  recordCount: number;
}
export function balanceNotice(s: NoticeInput): Notice {
  const noQuota = !s.isLoading && s.balance <= 0;
  const fragmentOnly = noQuota && s.fragmentQuota > 0;
  const fragmentActive = !s.isLoading && !fragmentOnly && s.balance > 0 && s.isFragmentActive;
  if (noQuota && !fragmentOnly) return s.usedQuota === 0 && s.recordCount === 0 ? 'no_quota' : 'quota_exhausted';
  if (fragmentOnly || fragmentActive) return 'fragment';
  return null;
}

export function isBalanceStale(lastFetchedAt: number, conversed: boolean, now = Date.now()): boolean {
  return conversed || now - lastFetchedAt > BALANCE_REUSE_MS;
}

export interface ChipPlan<T> {
  shown: T[];
  hidden: number;
  toggle: 'more' | 'collapse' | null;
}
export function chipPlan<T>(models: T[], expanded: boolean): ChipPlan<T> {
  if (models.length <= VISIBLE_CHIPS) return { shown: models, hidden: 0, toggle: null };
  if (expanded) return { shown: models, hidden: 0, toggle: 'collapse' };
  return { shown: models.slice(0, VISIBLE_CHIPS), hidden: models.length - VISIBLE_CHIPS, toggle: 'more' };
}

const VALID = ['active', 'expiring_soon', 'nearly_consumed'];
const INVALID = ['expired', 'consumed', 'disabled'];
export function splitRecords(records: PurchaseRecord[]) {
  return {
    valid: records.filter((r) => VALID.includes(r.status)),
    invalid: records.filter((r) => INVALID.includes(r.status)),
  };
}

export const STATUS_KEYS: Record<string, string> = {
  active: 'membership.purchase_status_active',
  expiring_soon: 'membership.purchase_status_expiring',
  nearly_consumed: 'membership.purchase_status_nearly_consumed',
  expired: 'membership.purchase_status_expired',
  consumed: 'membership.purchase_status_consumed',
  disabled: 'membership.purchase_status_refunded',
};
export const statusKey = (s: string) => STATUS_KEYS[s] ?? STATUS_KEYS.expired;

export function recordSource(r: PurchaseRecord): string {
  if (r.grant_type === 'initial') return t('platform.source_registration');
  if (r.name?.startsWith('pack_')) return t('platform.source_token_pack');
  return r.name;
}
export const grantTone = (g: string) => (g === 'initial' || g === 'unknown' ? g : 'purchase');

export const grouped = (n: number) => Math.round(n).toLocaleString('zh-CN');

function toDate(v: number | string | null | undefined): Date | null {
  if (v === null || v === undefined || v === '') return null;
  const d = typeof v === 'number' ? new Date(v * 1000) : new Date(v);
  return Number.isNaN(d.getTime()) ? null : d;
}
const pad = (n: number) => String(n).padStart(2, '0');
export function isoDay(v: number | string | null | undefined): string {
  const d = toDate(v);
  return d ? `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}` : '-';
}
export function expiryDay(v: number | string | null | undefined): string {
  if (v === null || v === undefined || (typeof v === 'number' && v <= 0)) return t('platform.expiry_never');
  return isoDay(v);
}
export const localeDate = (unixSeconds: number) => new Date(unixSeconds * 1000).toLocaleDateString('zh-CN');

// A merge target's expiry in the locale's form; none, zero or negative means it never expires.
export function targetExpiry(v: number | string | null | undefined): string | null {
  if (typeof v === 'number') return v > 0 ? localeDate(v) : null;
  const d = toDate(v);
  return d ? d.toLocaleDateString('zh-CN') : null;
}

export function mergeTargets(records: PurchaseRecord[], fragments: FragmentToken[]): PurchaseRecord[] {
  const fragmentIds = new Set(fragments.map((f) => f.token_id));
  return records.filter((r) => (r.status === 'active' || r.status === 'expiring_soon') && !fragmentIds.has(r.token_id));
}

export function fragmentSummary(fragments: FragmentToken[]) {
  return { count: fragments.length, total: fragments.reduce((s, f) => s + (f.remain_quota || 0), 0) };
}

type Translate = (key: string, params?: Record<string, string | number>) => string;
export function tokenDisplayName(t: Translate, records: PurchaseRecord[], tokenId: number, fallback: string): string {
  const r = records.find((x) => x.token_id === tokenId);
  if (!r) return fallback;
  const created = typeof r.created_time === 'number' ? r.created_time : Number(r.created_time);
  const date = created > 0 ? localeDate(created) : '';
  if (r.grant_type === 'purchase')
    return date ? t('platform.token_name_purchase', { date }) : t('platform.token_name_purchase_no_date');
  if (r.grant_type === 'initial') return t('platform.token_name_initial');
  return date ? t('platform.token_name_default', { date }) : t('platform.token_name_default_no_date');
}

const ratio = (n: number) => String(Math.round(n * 10) / 10).replace(/\.0$/, '');
export function ratioLabel(m: PlatformModel): { label: string; tiered: boolean } | null {
  if (m.model_ratio === undefined || m.model_ratio === null) return null;
  const tiered = m.billing_mode === 'tiered_expr' && m.min_ratio != null && m.max_ratio != null;
  return tiered
    ? { label: `×${ratio(m.min_ratio!)}~${ratio(m.max_ratio!)}`, tiered }
    : { label: `×${ratio(m.model_ratio)}`, tiered };
}

// Why the balance could not be read: a refused sign-in must be renewed, anything else may pass on
// a retry. No stored key is not a failure: the card then offers the set-up instead.
export type BalanceFailure = 'auth' | 'failed';
export function balanceFailure(e: unknown): BalanceFailure | null {
  const p = bridgeError(e);
  if (p.code === 'TOKEN_NOT_FOUND') return null;
  if (p.code === 'AUTH_FAILED' || p.status === 401 || p.status === 403) return 'auth';
  return 'failed';
}

const CODE_KEYS: Record<string, TextKey> = {
  TOKEN_NOT_FOUND: 'wizard.platform_error_no_token',
  BRIDGE_UNAVAILABLE: 'wizard.platform_error_verify_failed',
  NETWORK_ERROR: 'wizard.platform_error_network',
  AUTH_FAILED: 'wizard.platform_error_auth',
};
export function configureErrorText(t: (k: TextKey) => string, e: unknown): { code: string; text: string } {
  const p = bridgeError(e);
  const k = CODE_KEYS[p.code];
  return { code: p.code, text: k ? t(k) : p.message };
}
