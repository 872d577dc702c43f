import { type CSSProperties, useEffect, useRef, useState } from 'react';
import { Spinner } from '../../shared/ui';
import { reportEvent, track } from '../analytics/analytics';
import { appActions } from '../app/appStore';
import { useT } from '../i18n/store';
import { type CardSession, manualRefresh, onCardMount, onWindowVisible } from './cardFlows';
import { ModelRatioBadge } from './ModelRatioBadge';
import { PurchaseRecordsDialog } from './PurchaseRecordsDialog';
import {
  useBalance,
  useBalanceError,
  useBalanceFetchedAt,
  useBalanceLoading,
  useBridgeAvailable,
  useBridgeChecking,
  useExpiredTime,
  useFragmentActive,
  useFragmentQuota,
  usePlatformModels,
  usePurchaseHistory,
  useUsedQuota,
} from './tokenStore';
import { REFRESH_COOLDOWN_S, balanceNotice, chipPlan, grouped, localeDate } from './tokenRules';
import './token.css';

interface CardProps {
  titleStyle?: CSSProperties;
  mutedStyle?: CSSProperties;
}

// The cool-down after a manual refresh, counted down once a second.
function useCooldown(): [number, () => void] {
  const [left, setLeft] = useState(0);
  useEffect(() => {
    if (left <= 0) return;
    const id = setTimeout(() => setLeft((n) => n - 1), 1000);
    return () => clearTimeout(id);
  }, [left]);
  return [left, () => setLeft(REFRESH_COOLDOWN_S)];
}

function RefreshButton({
  busy,
  left,
  disabled,
  onClick,
}: {
  busy: boolean;
  left: number;
  disabled: boolean;
  onClick: () => void;
}) {
  const t = useT();
  return (
    <button
      type="button"
      className="tk-refresh"
      data-testid="platform-refresh"
      disabled={disabled || busy || left > 0}
      title={left > 0 ? t('platform.refresh_in', { seconds: left }) : t('platform.refresh')}
      aria-label={left > 0 ? t('platform.refresh_in', { seconds: left }) : t('platform.refresh')}
      onClick={onClick}
    >
      {left > 0 ? (
        <span className="tk-countdown">{left}</span>
      ) : (
        <span className="tk-refresh-icon" data-spin={busy || undefined}>
          ⟳
        </span>
      )}
    </button>
  );
}

function InfoTip({ text }: { text: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  const tipRef = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number } | null>(null);
  const show = () => {
    const b = ref.current?.getBoundingClientRect();
    if (b) setPos({ left: b.left + b.width / 2 });
  };
  useEffect(() => {
    const el = tipRef.current;
    const b = ref.current?.getBoundingClientRect();
    if (!el || !b || !pos) return;
    // Its height is known only once drawn: above the icon when there is room, else below it.
    const h = el.offsetHeight;
    el.style.top = `${b.top > h + 8 ? b.top - h - 4 : b.bottom + 4}px`;
  }, [pos]);
  return (
    <span ref={ref} className="tk-info" onMouseEnter={show} onMouseLeave={() => setPos(null)} aria-label={text}>
      ⓘ
      {pos && (
        <div ref={tipRef} className="tk-tip" role="tooltip" style={{ left: pos.left }}>
          {text}
        </div>
      )}
    </span>
  );
}

export function PlatformBalanceCard({ titleStyle, mutedStyle }: CardProps = {}) {
  const t = useT();
  const available = useBridgeAvailable();
  const checking = useBridgeChecking();
  const loading = useBalanceLoading();
  const balance = useBalance();
  const used = useUsedQuota();
  const expires = useExpiredTime();
  const fragmentQuota = useFragmentQuota();
  const fragmentActive = useFragmentActive();
  const models = usePlatformModels();
  const records = usePurchaseHistory();
  const failure = useBalanceError();
  const fetchedAt = useBalanceFetchedAt();
  const session = useRef<CardSession>({ configuring: false });
  const [refreshing, setRefreshing] = useState(false);
  const [recordsOpen, setRecordsOpen] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [left, startCooldown] = useCooldown();

  useEffect(() => {
    void onCardMount(session.current);
    const onVis = () => {
      if (document.visibilityState === 'visible') void onWindowVisible();
    };
    document.addEventListener('visibilitychange', onVis);
    return () => document.removeEventListener('visibilitychange', onVis);
  }, []);

  const refresh = async () => {
    if (left > 0) return;
    setRefreshing(true);
    try {
      await manualRefresh(session.current);
    } finally {
      setRefreshing(false);
      startCooldown();
    }
  };
  const openRecords = () => {
    reportEvent(169);
    track('token_purchase', { action: 'history_view', source: 'balance_card' });
    setRecordsOpen(true);
  };
  const dialog = <PurchaseRecordsDialog open={recordsOpen} onClose={() => setRecordsOpen(false)} />;

  if (available === false && !checking)
    return (
      <div className="tk-card" data-testid="platform-card">
        <div className="tk-notice" data-tone="warning" data-testid="platform-unavailable">
          <div>
            <strong style={titleStyle}>{t('platform.service_unavailable')}</strong>
            <p style={mutedStyle}>{t('platform.service_unavailable_hint')}</p>
          </div>
          <RefreshButton busy={refreshing} left={left} disabled={checking} onClick={() => void refresh()} />
        </div>
        {dialog}
      </div>
    );
  // Before the first check has started the card has nothing to say yet; it shows the check, not zeros.
  if ((checking || available === null) && !loading)
    return (
      <div className="tk-card" data-testid="platform-card">
        <Spinner>{t('platform.checking_service')}</Spinner>
        {dialog}
      </div>
    );

  // A failed read says so; the quota notices would read its missing figures as an empty balance.
  const notice = failure
    ? null
    : balanceNotice({
        isLoading: loading,
        balance,
        fragmentQuota,
        isFragmentActive: fragmentActive,
        usedQuota: used,
        recordCount: records.length,
      });
  const plan = chipPlan(models, expanded);
  // Figures of an earlier good read stay, marked as such; without one there is no figure to show.
  const figure = (n: number) => (failure && !fetchedAt ? '—' : `${grouped(n)} tokens`);
  return (
    <div className="tk-card" data-testid="platform-card">
      {failure && (
        <div className="tk-notice" data-tone="danger" data-testid="platform-balance-error" data-kind={failure}>
          <div>
            <strong style={titleStyle}>
              {t(failure === 'auth' ? 'platform.balance_auth_expired' : 'platform.balance_load_failed')}
            </strong>
            <p style={mutedStyle}>
              {t(failure === 'auth' ? 'platform.balance_auth_expired_hint' : 'platform.balance_load_failed_hint')}
            </p>
          </div>
          <span className="tk-row-end">
            {failure === 'auth' && (
              <button type="button" data-testid="platform-relogin" onClick={() => void appActions().openLoginPage()}>
                {t('platform.relogin')}
              </button>
            )}
            <button
              type="button"
              data-testid="platform-retry"
              disabled={refreshing || left > 0}
              onClick={() => void refresh()}
            >
              {/* The wait is told on the button that waits. */}
              {left > 0 ? t('platform.retry_in', { seconds: left }) : t('common.retry')}
            </button>
          </span>
        </div>
      )}
      {(notice === 'no_quota' || notice === 'quota_exhausted') && (
        <div className="tk-notice" data-tone="danger" data-testid="platform-notice">
          <strong style={titleStyle}>{t(`platform.${notice}`)}</strong>
        </div>
      )}
      {notice === 'fragment' && (
        <div className="tk-notice" data-tone="warning" data-testid="platform-notice">
          <div>
            <strong style={titleStyle}>{t('platform.fragment_warning_title')}</strong>
            <p style={mutedStyle}>{t('platform.fragment_warning_body')}</p>
          </div>
        </div>
      )}
      <div className="tk-balance-row">
        <div className="tk-figures">
          <span className="tk-figure">
            <span className="tk-muted" style={mutedStyle}>
              {t('platform.balance')}
            </span>
            {loading ? <Spinner /> : <strong data-testid="platform-balance">{figure(balance)}</strong>}
          </span>
          <span className="tk-figure">
            <span className="tk-muted" style={mutedStyle}>
              {t('platform.used')}
            </span>
            <span data-testid="platform-used">{figure(used)}</span>
          </span>
          {failure && fetchedAt > 0 && (
            <span className="tk-muted" style={mutedStyle} data-testid="platform-last-known">
              {t('platform.balance_last_known')}
            </span>
          )}
          {expires > 0 && (
            <span className="tk-muted" style={mutedStyle}>
              {localeDate(expires)} {t('platform.expires_suffix')}
            </span>
          )}
        </div>
        <span className="tk-row-end">
          {records.length > 0 && (
            <button type="button" className="link" data-testid="platform-records" onClick={openRecords}>
              {t('platform.view_purchase_records')}
            </button>
          )}
          <RefreshButton busy={refreshing} left={left} disabled={false} onClick={() => void refresh()} />
        </span>
      </div>
      {models.length > 0 && (
        <div className="tk-models">
          <div className="tk-caption" style={titleStyle}>
            {t('platform.available_models')} ({models.length}) <InfoTip text={t('platform.ratio_explanation')} />
          </div>
          <div className="tk-chips" data-testid="platform-models">
            {plan.shown.map((m) => (
              <span key={m.id} className="tk-chip">
                {m.id}
                <ModelRatioBadge model={m} />
              </span>
            ))}
            {plan.toggle && (
              <button type="button" className="tk-chip tk-chip-toggle" onClick={() => setExpanded((v) => !v)}>
                {plan.toggle === 'more' ? `+${plan.hidden}` : t('platform.collapse_models')}
              </button>
            )}
          </div>
        </div>
      )}
      {dialog}
    </div>
  );
}
