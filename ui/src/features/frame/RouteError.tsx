import { isRouteErrorResponse, Link, useLocation, useNavigate, useRouteError } from 'react-router-dom';
import { FailureMessage } from '../../shared/ui';
import { useT } from '../i18n/store';
import { NotFoundPage } from './NotFoundPage';
import './frame.css';

// The routes' error element: a missing page shows the not-found view, anything else a Chinese
// error view whose retry renders the page again. The router clears a render error when the
// location changes, so the retry enters the same address anew.
export function RouteError() {
  const t = useT();
  const error = useRouteError();
  const navigate = useNavigate();
  const { pathname, search, hash, state } = useLocation();
  if (isRouteErrorResponse(error) && error.status === 404) return <NotFoundPage />;
  const message = error instanceof Error ? error.message : isRouteErrorResponse(error) ? error.statusText : '';
  console.error('[RouteError]', error);
  return (
    <section className="not-found" role="alert" data-testid="route-error">
      <h1>{t('common.render_error')}</h1>
      <FailureMessage testId="route-error-message" error={message || t('common.unknown_error')} />
      <div className="route-error-actions">
        <button
          type="button"
          className="btn-primary"
          onClick={() => void navigate({ pathname, search, hash }, { replace: true, state })}
        >
          {t('common.retry')}
        </button>
        <Link className="btn-secondary" to="/">
          {t('common.back_home')}
        </Link>
      </div>
    </section>
  );
}
