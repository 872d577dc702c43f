import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { BrandConfig } from '../../shared/brand';
import { EventId, reportEvent, track } from '../analytics/analytics';
import { useAppActions, useIsLoggedIn } from '../app/appStore';
import { useT } from '../i18n/store';
import { useDeployingActions } from './deployingStore';
import { useFrameDialogActions } from './dialogsStore';
import { exitApplication, openCustomerService, openExternalUrl } from './frameService';
import './frame.css';
import { type Theme, useTheme, useThemeActions } from './theme';

const THEMES: Theme[] = ['light', 'dark', 'system'];

export function MainMenu() {
  const t = useT();
  const [open, setOpen] = useState(false);
  const panel = useRef<HTMLDivElement>(null);
  const navigate = useNavigate();
  const loggedIn = useIsLoggedIn();
  const theme = useTheme();
  const { choose } = useThemeActions();
  const { setDeploying } = useDeployingActions();
  const { logout } = useAppActions();
  const dialogs = useFrameDialogActions();

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!panel.current?.parentElement?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const run = (fn: () => void) => () => {
    setOpen(false);
    fn();
  };
  const openSite = (event: number, feature: string, url: string) =>
    run(() => {
      reportEvent(event);
      track('feature_open', { feature });
      void openExternalUrl(url);
    });

  return (
    <div className="main-menu">
      <button type="button" aria-label="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden>
          <path d="M2.5 4h11M2.5 8h11M2.5 12h11" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
        </svg>
      </button>
      {open && (
        <div ref={panel} role="menu" className="main-menu-panel">
          {loggedIn && (
            <>
              <MenuItem label={t('menu.logout')} onClick={run(() => void logout())} />
              <hr />
            </>
          )}
          <MenuItem label={t('menu.customer_service')} onClick={run(() => openCustomerService(dialogs.show))} />
          <MenuItem
            label={t('menu.tutorial')}
            onClick={openSite(EventId.OPEN_GUIDE, 'guide', BrandConfig.website.guideUrl)}
          />
          <MenuItem
            label={t('menu.official_website')}
            onClick={openSite(EventId.OPEN_WEBSITE, 'website', BrandConfig.website.officialUrl)}
          />
          <div className="menu-sub">
            <span>
              {t('menu.theme_mode')} · {t(`menu.theme_${theme}`)}
            </span>
            {THEMES.map((th) => (
              <MenuItem
                key={th}
                label={`${th === theme ? '✓ ' : ''}${t(`menu.theme_${th}`)}`}
                onClick={run(() => choose(th))}
              />
            ))}
          </div>
          <hr />
          <MenuItem label={t('menu.about')} onClick={run(() => dialogs.show('about'))} />
          <MenuItem label={t('menu.settings')} onClick={run(() => navigate('/settings'))} />
          <MenuItem
            label={t('menu.redeploy')}
            onClick={run(() => {
              reportEvent(EventId.REDEPLOY);
              track('deploy_start', { is_redeploy: true });
              setDeploying(true);
              navigate('/deploy');
            })}
          />
          <hr />
          <MenuItem label={t('menu.exit')} onClick={run(() => void exitApplication())} />
        </div>
      )}
    </div>
  );
}

function MenuItem({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" role="menuitem" onClick={onClick}>
      {label}
    </button>
  );
}
