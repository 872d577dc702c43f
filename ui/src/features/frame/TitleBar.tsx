import { type MouseEvent, useEffect, useState } from 'react';
import { usePlatform } from '../app/appStore';
import { useT } from '../i18n/store';
import { useFrameDialogActions } from './dialogsStore';
import { appVersion, closeMainWindow, openCustomerService, startWindowDrag, windowOps } from './frameService';
import { MainMenu } from './MainMenu';
import './frame.css';

// Presses on the bar itself move the window; presses on its buttons and menu do not.
function onBarMouseDown(e: MouseEvent<HTMLElement>) {
  if (e.button !== 0 || (e.target as HTMLElement).closest('button, a, input, [role="menu"]')) return;
  if (e.detail === 2) void windowOps.toggleMaximize();
  else void startWindowDrag();
}

export function TitleBar() {
  const t = useT();
  const platform = usePlatform();
  const { show } = useFrameDialogActions();
  const [version, setVersion] = useState('');
  useEffect(() => {
    appVersion().then(setVersion, () => setVersion(''));
  }, []);
  const mac = platform?.os === 'macos';
  const title = t('titlebar.app_title');
  return (
    <header
      className={`titlebar ${mac ? 'titlebar-mac' : ''}`}
      data-drag-region
      data-testid="titlebar"
      onMouseDown={onBarMouseDown}
    >
      <div className="titlebar-brand">
        <img src="/logo-192.png" alt="" width={20} height={20} />
        <span className="titlebar-title">{title}</span>
        <span className="titlebar-version" data-testid="app-version">
          {version && `v${version}`}
        </span>
      </div>
      <div className="titlebar-actions">
        <button
          type="button"
          className="titlebar-icon"
          aria-label={t('menu.customer_service')}
          title={t('menu.customer_service')}
          onClick={() => openCustomerService(show)}
        >
          <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden>
            <path
              d="M4 13v-1a8 8 0 0 1 16 0v1M4 13h3v5H5a1 1 0 0 1-1-1v-4Zm16 0h-3v5h2a1 1 0 0 0 1-1v-4Zm-3 5c0 1.5-2 2.5-5 2.5"
              fill="none"
              stroke="currentColor"
              strokeWidth="1.8"
              strokeLinecap="round"
            />
          </svg>
        </button>
        <MainMenu />
        {!mac && (
          <div className="window-buttons">
            <button type="button" aria-label="minimize" onClick={() => void windowOps.minimize()}>
              <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden>
                <path d="M2 6h8" stroke="currentColor" strokeWidth="1.4" />
              </svg>
            </button>
            <button type="button" aria-label="maximize" onClick={() => void windowOps.toggleMaximize()}>
              <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden>
                <rect x="2.5" y="2.5" width="7" height="7" fill="none" stroke="currentColor" strokeWidth="1.3" />
              </svg>
            </button>
            <button type="button" className="window-close" aria-label="close" onClick={() => void closeMainWindow()}>
              <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden>
                <path d="M3 3l6 6M9 3l-6 6" stroke="currentColor" strokeWidth="1.4" />
              </svg>
            </button>
          </div>
        )}
      </div>
    </header>
  );
}
