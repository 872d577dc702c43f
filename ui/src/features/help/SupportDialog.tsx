import { BrandConfig } from '../../shared/brand';
import { Dialog } from '../../shared/ui';
import { useT } from '../i18n/store';
import { serviceHours } from './helpService';

// The ways to reach support, as the brand configuration lists them.
export function SupportDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const t = useT();
  const cs = BrandConfig.customerService;
  const hours = serviceHours();
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()} title={t('customer_service.title')}>
      <dl className="help-contact" data-testid="support-dialog">
        {hours && (
          <>
            <dt>{t('customer_service.service_hours')}</dt>
            <dd>{hours}</dd>
          </>
        )}
        {cs.channels.includes('qq') && (
          <>
            <dt>{t('customer_service.qq')}</dt>
            <dd>{cs.qq}</dd>
          </>
        )}
        {cs.channels.includes('wechat') && (
          <>
            <dt>{t('customer_service.wechat')}</dt>
            <dd>{cs.wechat}</dd>
          </>
        )}
        <dt>Email</dt>
        <dd>{cs.email}</dd>
      </dl>
      <p className="help-note">{t('customer_service.off_hours_note')}</p>
    </Dialog>
  );
}
