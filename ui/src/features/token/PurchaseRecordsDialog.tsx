import { useState } from 'react';
import { Dialog, FailureMessage, StatusBadge, VirtualTableBody, type Tone } from '../../shared/ui';
import { useT } from '../i18n/store';
import type { PurchaseRecord } from './tokenApi';
import { usePurchaseHistory, usePurchaseHistoryError } from './tokenStore';
import { expiryDay, grantTone, grouped, isoDay, recordSource, splitRecords, statusKey } from './tokenRules';
import './token.css';

const TONES: Record<string, Tone> = {
  active: 'success',
  expiring_soon: 'warning',
  nearly_consumed: 'warning',
  consumed: 'neutral',
  disabled: 'info',
};

function RecordTable({ rows, faded = false }: { rows: PurchaseRecord[]; faded?: boolean }) {
  const t = useT();
  return (
    <table className="tk-table" data-faded={faded || undefined}>
      <thead>
        <tr>
          <th>{t('membership.purchase_col_name')}</th>
          <th>{t('membership.purchase_col_amount')}</th>
          <th>{t('membership.purchase_col_date')}</th>
          <th>{t('membership.purchase_col_expires')}</th>
          <th>{t('membership.purchase_col_status')}</th>
        </tr>
      </thead>
      <VirtualTableBody
        items={rows}
        itemKey={(r) => String(r.token_id)}
        estimateRow={37}
        colSpan={5}
        renderRow={(r) => (
          <>
            <td>
              <span className="tk-dot" data-grant={grantTone(r.grant_type)} />
              {recordSource(r)}
            </td>
            <td>
              {grouped(r.remain_quota)} / {grouped(r.remain_quota + r.used_quota)}
            </td>
            <td>{isoDay(r.created_time)}</td>
            <td>{expiryDay(r.expired_time)}</td>
            <td>
              <StatusBadge tone={TONES[r.status] ?? 'danger'}>{t(statusKey(r.status))}</StatusBadge>
            </td>
          </>
        )}
      />
    </table>
  );
}

export function PurchaseRecordsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useT();
  const records = usePurchaseHistory();
  const failed = usePurchaseHistoryError();
  const [showInvalid, setShowInvalid] = useState(false);
  const { valid, invalid } = splitRecords(records);
  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && onClose()}
      title={t('platform.purchase_history_title')}
      size="l"
      testId="purchase-records"
    >
      <div className="tk-records">
        {failed !== null && (
          <FailureMessage
            className="tk-notice"
            tone="danger"
            testId="purchase-records-error"
            text={t('platform.purchase_history_failed')}
            error={failed}
            advice={records.length > 0 ? t('platform.balance_last_known') : undefined}
          />
        )}
        {records.length === 0 ? (
          <p className="tk-muted">{t('platform.no_purchase_records')}</p>
        ) : (
          <>
            <RecordTable rows={valid} />
            {invalid.length > 0 && (
              <>
                <button
                  type="button"
                  className="link tk-invalid-toggle"
                  aria-expanded={showInvalid}
                  onClick={() => setShowInvalid((v) => !v)}
                >
                  {t('platform.invalid_records', { count: invalid.length })}
                </button>
                {showInvalid && <RecordTable rows={invalid} faded />}
              </>
            )}
          </>
        )}
      </div>
    </Dialog>
  );
}
