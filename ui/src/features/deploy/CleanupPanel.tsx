import { useT } from '../i18n/store';
import { CleanupLog } from './CleanupLog';
import { closeCleanupPanel } from './deployService';
import { useCleanup, useCleanupError } from './deployStore';

// The removal of the old deployment: its log while it runs, and what it had to leave.
export function CleanupPanel() {
  const t = useT();
  const text = useCleanup();
  const error = useCleanupError();
  if (text === null) return null;
  return (
    <div className="panel" role="dialog" aria-label={t('deploy.cleanup_title')} data-testid="cleanup-panel">
      <h3>{t('deploy.cleanup_title')}</h3>
      <p>{text}</p>
      {error && (
        <p className="error cleanup-error" role="alert" data-testid="cleanup-error">
          {error}
        </p>
      )}
      <CleanupLog />
      {error && (
        <div className="deploy-actions">
          <button type="button" onClick={closeCleanupPanel}>
            {t('deploy.dialog_close')}
          </button>
        </div>
      )}
    </div>
  );
}
