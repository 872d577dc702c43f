import { useEffect, useRef, useState } from 'react';
import { Dialog, FailureMessage, Spinner } from '../../shared/ui';
import { useAppStore } from '../app/appStore';
import { useT } from '../i18n/store';
import {
  useFragmentMerging,
  useFragmentTokens,
  useMergeError,
  usePurchaseHistory,
  usePurchaseHistoryLoading,
  useShowFragmentDialog,
  useTokenActions,
} from './tokenStore';
import { fragmentSummary, grouped, mergeTargets, targetExpiry, tokenDisplayName } from './tokenRules';
import './token.css';

export function FragmentMergeDialog() {
  const t = useT();
  const open = useShowFragmentDialog();
  const fragments = useFragmentTokens();
  const records = usePurchaseHistory();
  const merging = useFragmentMerging();
  const mergeError = useMergeError();
  const memberId = useAppStore((s) => s.memberId);
  const actions = useTokenActions();
  const [target, setTarget] = useState<number | null>(null);
  const targets = mergeTargets(records, fragments);
  const { count, total } = fragmentSummary(fragments);
  const name = (id: number, fallback: string) => tokenDisplayName(t, records, id, fallback);
  // A token is named from the purchase history; opened before it was read, the dialog reads it
  // first, so the same token never goes by two names.
  const historyLoading = usePurchaseHistoryLoading();
  const asked = useRef(false);
  useEffect(() => {
    if (!open) asked.current = false;
    else if (!asked.current && records.length === 0 && memberId) {
      asked.current = true;
      void actions.fetchPurchaseHistory(memberId);
    }
  }, [open, records.length, memberId, actions]);
  const naming = records.length === 0 && (historyLoading || (open && !asked.current && !!memberId));

  const description = naming
    ? t('common.loading')
    : count === 1
      ? t('platform.fragment_single_desc', {
          name: name(fragments[0].token_id, fragments[0].name),
          remain: grouped(fragments[0].remain_quota),
        })
      : t('platform.fragment_multi_desc', { count, total: grouped(total) });

  const merge = () => {
    if (target === null || !memberId || !fragments.length) return;
    void actions.mergeFragment(fragments[0].token_id, target, memberId);
  };

  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && actions.dismissFragmentDialog()}
      title={
        <span className="tk-title-warn">
          <span aria-hidden>⚠</span>
          {targets.length ? t('platform.fragment_merge_title') : t('platform.fragment_exhausted_title')}
        </span>
      }
      description={description}
      testId="fragment-merge"
      footer={
        <>
          <button type="button" onClick={() => actions.dismissFragmentDialog()}>
            {t('platform.fragment_dismiss')}
          </button>
          {targets.length > 0 && (
            <button
              type="button"
              className="cta"
              data-testid="fragment-merge-btn"
              disabled={target === null || merging}
              onClick={merge}
            >
              {merging && <Spinner />}
              {t('platform.fragment_merge_btn')}
            </button>
          )}
        </>
      }
    >
      {mergeError && (
        <FailureMessage
          className="tk-notice"
          tone="danger"
          testId="fragment-merge-error"
          text={(cause) => t('platform.fragment_merge_failed', { error: cause })}
          error={mergeError}
        />
      )}
      {targets.length ? (
        <>
          <p className="tk-caption">{t('platform.fragment_select_target')}</p>
          <div className="tk-targets" role="radiogroup">
            {targets.map((r) => (
              <label key={r.token_id} className="tk-target" data-selected={target === r.token_id || undefined}>
                <input
                  type="radio"
                  name="fragment-target"
                  checked={target === r.token_id}
                  onChange={() => setTarget(r.token_id)}
                />
                <span className="tk-target-name">{name(r.token_id, r.name)}</span>
                <span className="tk-muted">
                  {t('platform.fragment_target_info', {
                    remain: grouped(r.remain_quota),
                    expiry: targetExpiry(r.expired_time) ?? t('platform.fragment_no_expiry'),
                  })}
                </span>
              </label>
            ))}
          </div>
        </>
      ) : (
        <p className="tk-notice" data-tone="warning">
          {t('platform.fragment_no_target')}
        </p>
      )}
    </Dialog>
  );
}
