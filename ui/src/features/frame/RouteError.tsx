import { isRouteErrorResponse, Link, useRouteError } from 'react-router-dom';
import { useT } from '../i18n/store';
import { NotFoundPage } from './NotFoundPage';
import './frame.css';

// The routes' error element: a missing page shows the not-found view, anything else a Chinese error view.
export function RouteError() {
  const t = useT();
  const error = useRouteError();
  if (isRouteErrorResponse(error) && error.status === 404) return <NotFoundPage />;
  const message = error instanceof Error ? error.message : isRouteErrorResponse(error) ? error.statusText : '';
  console.error('[RouteError]', error);
  return (
    <section className="not-found" role="alert" data-testid="route-error">
      <h1>页面渲染出错</h1>
      <p>{message || t('common.unknown_error')}</p>
      <Link className="btn-primary" to="/">
        {t('common.back_home')}
      </Link>
    </section>
  );
}
