import { useEffect, useState } from 'react';
import { BrandConfig } from '../../shared/brand';
import { usePlatform } from '../app/appStore';
import { useT } from '../i18n/store';
import { appVersion, closeMainWindow, windowOps } from './frameService';
import { MainMenu } from './MainMenu';

export function TitleBar() {
  const t = useT();
  const platform = usePlatform();
  const [version, setVersion] = useState('');
  useEffect(() => {
    appVersion().then(setVersion, () => setVersion(''));
  }, []);
  const mac = platform?.os === 'macos';
  const title = mac
    ? BrandConfig.brand.productName
    : t('titlebar.app_title', { productName: BrandConfig.brand.productName });
  return (
    <header className={`titlebar ${mac ? 'titlebar-mac' : ''}`} data-drag-region>
      <div className="titlebar-brand">
        <img src="/logo-192.png" alt="" width={20} height={20} />
        <span>{title}</span>
        <span className="titlebar-version" data-testid="app-version">
          {version && `v${version}`}
        </span>
      </div>
      <div className="titlebar-actions">
        <MainMenu />
        {!mac && (
          <>
            <button type="button" aria-label="minimize" onClick={() => void windowOps.minimize()}>
              –
            </button>
            <button type="button" aria-label="maximize" onClick={() => void windowOps.toggleMaximize()}>
              ☐
            </button>
            <button type="button" aria-label="close" onClick={() => void closeMainWindow()}>
              ×
            </button>
          </>
        )}
      </div>
    </header>
  );
}
