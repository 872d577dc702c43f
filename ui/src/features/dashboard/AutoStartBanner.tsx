import { FailureMessage, Spinner } from '../../shared/ui';
import { useT } from '../i18n/store';
import { useAutoStart } from './dashboardStore';
import { retryAutoStart } from './gatewayFlows';

export function AutoStartBanner() {
  const t = useT();
  const a = useAutoStart();
  if (a.trying)
    return (
      <div className="dash-banner" data-tone="info" role="status" data-testid="auto-start">
        <Spinner />
        <div>
          <p>{t('dashboard.starting_service', { attempt: a.attempt, maxAttempts: a.maxAttempts })}</p>
          {a.lastError && (
            <FailureMessage
              className="dash-banner-detail"
              testId="auto-start-last-error"
              text={(cause) => `${t('dashboard.last_error')} ${cause}`}
              error={a.lastError}
            />
          )}
        </div>
      </div>
    );
  if (!a.failed) return null;
  return (
    <div className="dash-banner" data-tone="danger" role="alert" data-testid="auto-start-failed">
      <div>
        <p className="dash-banner-title">{t('dashboard.start_failed', { maxAttempts: a.maxAttempts })}</p>
        {a.lastError && (
          <p className="dash-banner-detail">
            {t('dashboard.error_info')} {t('dashboard.error_detail')}
          </p>
        )}
      </div>
      <button type="button" className="cta" onClick={() => void retryAutoStart()}>
        {t('dashboard.retry_start')}
      </button>
    </div>
  );
}
