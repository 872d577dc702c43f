import { useState } from 'react';
import { PageHeader } from '../../shared/ui/PageHeader';
import { BrandConfig } from '../../shared/brand';
import { useT } from '../i18n/store';
import { ExpertServices } from './ExpertServices';
import { openGuide, openWebsite, serviceHours, websiteHost } from './helpService';
import { LinkCard } from './LinkCard';
import { SupportDialog } from './SupportDialog';
import './help.css';

export function HelpPage() {
  const t = useT();
  const [support, setSupport] = useState(false);
  return (
    <div className="page help-page" data-testid="help-page">
      <PageHeader back={t('common.back_home')} title={t('help.title')} subtitle={t('help.subtitle')} />
      <LinkCard
        icon={t('help.icon_tutorial')}
        title={t('help.tutorial')}
        desc={t('help.tutorial_desc')}
        onClick={() => void openGuide()}
      />
      <div className="help-pair">
        <LinkCard
          icon={t('help.icon_online_service')}
          title={t('help.online_service')}
          desc={serviceHours() ?? BrandConfig.customerService.email}
          onClick={() => setSupport(true)}
        />
        <LinkCard
          icon={t('help.icon_website')}
          title={t('help.website')}
          desc={t('help.website_desc', { host: websiteHost() })}
          onClick={() => void openWebsite()}
        />
      </div>
      <ExpertServices />
      <section className="help-more">
        <div>
          <strong>{t('help.need_more_help')}</strong>
          <p>{t('help.contact_support_desc')}</p>
        </div>
        <button type="button" className="cta" onClick={() => setSupport(true)}>
          {t('help.contact_support')}
        </button>
      </section>
      <SupportDialog open={support} onClose={() => setSupport(false)} />
    </div>
  );
}
