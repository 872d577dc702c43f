import { useState } from 'react';
import { BrandConfig } from '../../shared/brand';
import { reportEvent, track } from '../analytics/analytics';
import { ExpertServices } from '../help/ExpertServices';
import { openGuide, openMail, serviceHours, supportsMail } from '../help/helpService';
import { LinkCard } from '../help/LinkCard';
import { SupportDialog } from '../help/SupportDialog';
import { useT } from '../i18n/store';
import { Ev } from './events';
import '../help/help.css';

export function HelpTab() {
  const t = useT();
  const [support, setSupport] = useState(false);
  const hours = serviceHours();
  const tutorial = () => {
    reportEvent(Ev.OPEN_HELP);
    track('feature_open', { feature: 'help' });
    void openGuide();
  };
  // Mail when the brand offers it; otherwise the contact ways in a dialog.
  const contact = () => {
    reportEvent(Ev.OPEN_CUSTOMER_SERVICE);
    track('feature_open', { feature: 'customer_service' });
    if (supportsMail()) void openMail();
    else setSupport(true);
  };
  return (
    <div className="dash-tab">
      <div className="dash-title">
        <h2>{t('dashboard.help_title')}</h2>
        <p>{t('dashboard.help_desc')}</p>
      </div>
      <LinkCard
        icon={t('dashboard.icon_tutorial')}
        title={t('dashboard.tutorial')}
        desc={t('dashboard.tutorial_desc')}
        onClick={tutorial}
      />
      <ExpertServices />
      <section className="help-more">
        <div>
          <strong>{t('dashboard.need_more_help')}</strong>
          <p>{hours ? `${t('dashboard.service_hours')} ${hours}` : BrandConfig.customerService.email}</p>
        </div>
        <button type="button" className="cta" onClick={contact}>
          {t('dashboard.contact_support')}
        </button>
      </section>
      <SupportDialog open={support} onClose={() => setSupport(false)} />
    </div>
  );
}
