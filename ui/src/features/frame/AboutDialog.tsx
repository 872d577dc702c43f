import { useEffect, useState } from 'react';
import { BrandConfig } from '../../shared/brand';
import { Dialog } from '../../shared/ui';
import { useT } from '../i18n/store';
import { useFrameDialogActions, useOpenFrameDialog } from './dialogsStore';
import { appVersion } from './frameService';
import './frame.css';

export function AboutDialog() {
  const t = useT();
  const open = useOpenFrameDialog() === 'about';
  const { close } = useFrameDialogActions();
  const [version, setVersion] = useState('');
  useEffect(() => {
    if (open) appVersion().then(setVersion, () => setVersion(''));
  }, [open]);
  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && close()}
      title={t('menu.about')}
      size="s"
      testId="about-dialog"
      footer={
        <button type="button" className="btn-primary" onClick={close}>
          {t('common.close')}
        </button>
      }
    >
      <div className="about">
        <img className="about-logo" src="/logo-192.png" alt="" width={72} height={72} />
        <p className="about-name">{t('titlebar.app_title')}</p>
        <p className="about-tagline">{t('menu.about_tagline')}</p>
        <p className="about-version" data-testid="about-version">
          {t('common.version')} {version && `v${version}`}
        </p>
        <p className="about-company">
          © {new Date().getFullYear()} {BrandConfig.brand.companyName}
        </p>
      </div>
    </Dialog>
  );
}
