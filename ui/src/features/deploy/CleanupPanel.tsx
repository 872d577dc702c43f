import { FailureMessage, PeerDetail } from '../../shared/ui';
import { useT } from '../i18n/store';
import { CleanupLog } from './CleanupLog';
import { closeCleanupPanel } from './deployService';
import { useCleanup, useCleanupError, useCleanupLeft } from './deployStore';

// What the uninstall had to leave: each entry in the user's language, the system's own reason behind
// "详情"; an error without entries is read as any failure is.
function LeftBehind({ error }: { error: string }) {
  const t = useT();
  const left = useCleanupLeft();
  if (!left) return <FailureMessage testId="cleanup-failure" error={error} />;
  const more = left.count - left.entries.length;
  return (
    <>
      <p>{t('deploy.cleanup_left_title', { count: left.count })}</p>
      <ul className="cleanup-left">
        {left.entries.map((e, i) => (
          <li key={i} data-testid="cleanup-left-entry">
            <span className="cleanup-left-what">{e.what}</span>
            <PeerDetail label={t('common.details')} text={e.error} />
          </li>
        ))}
      </ul>
      {more > 0 && <p>{t('deploy.cleanup_left_more', { count: more })}</p>}
    </>
  );
}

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
        <div className="error cleanup-error" role="alert" data-testid="cleanup-error">
          <LeftBehind error={error} />
        </div>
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
