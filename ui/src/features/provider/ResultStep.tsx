import { FailureMessage } from '../../shared/ui';
import { useT } from '../i18n/store';
import { retryFromResult } from './providerWizardService';
import { useWizardResult } from './providerWizardStore';

export function ResultStep({ onClose }: { onClose: () => void }) {
  const t = useT();
  const r = useWizardResult();
  if (!r) return null;
  const title = r.success
    ? 'wizard.success_title'
    : r.verifyFailed
      ? 'wizard.verify_failed_title'
      : 'wizard.error_title';
  return (
    <div className="pv-result" data-testid="wizard-result" data-success={r.success}>
      <div className="pv-result-icon" aria-hidden>
        {r.success ? '✓' : '✕'}
      </div>
      <h3>{t(title)}</h3>
      {r.success ? (
        <p>{r.message}</p>
      ) : (
        <FailureMessage testId="wizard-result-failure" cause={r.message} detail={r.detail} />
      )}
      <div className="pv-actions">
        {!r.success && (
          <button type="button" onClick={retryFromResult}>
            {t(r.verifyFailed ? 'wizard.edit_credentials' : 'wizard.retry')}
          </button>
        )}
        <button type="button" className="primary" onClick={onClose}>
          {t(r.success ? 'wizard.done' : 'wizard.close')}
        </button>
      </div>
    </div>
  );
}
