import { Link, useLocation } from 'react-router-dom';
import { useT } from '../i18n/store';
import { shownPath } from './notFoundPath';
import './frame.css';

// Unknown routes, and render errors of a route, land here instead of the router's own page.
export function NotFoundPage() {
  const t = useT();
  const { pathname } = useLocation();
  return (
    <section className="not-found" data-testid="not-found">
      <div className="not-found-code" aria-hidden>
        404
      </div>
      <h1>{t('common.not_found_title')}</h1>
      <p>{t('common.not_found_desc', { path: shownPath(pathname) })}</p>
      <Link className="btn-primary" to="/">
        {t('common.back_home')}
      </Link>
    </section>
  );
}
