import { BrandConfig } from '../../shared/brand';
import { toast } from '../../shared/toast';
import { Dialog } from '../../shared/ui';
import { useT } from '../i18n/store';
import { useFrameDialogActions, useOpenFrameDialog } from './dialogsStore';
import { copyText } from './frameService';
import './frame.css';

export const CONTACT_IMAGE = '/assets/contact-wechat.png';

export function CustomerServiceDialog() {
  const t = useT();
  const open = useOpenFrameDialog() === 'customer_service';
  const { close } = useFrameDialogActions();
  const cs = BrandConfig.customerService;
  const copyQq = async () => {
    if (await copyText(cs.qq)) toast.success(t('customer_service.qq_copied'));
    else toast.error(t('customer_service.copy_failed'));
  };
  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && close()}
      title={t('customer_service.title')}
      size="m"
      testId="customer-service-dialog"
    >
      <div className="cs-grid">
        {cs.channels.includes('qq') && (
          <section className="cs-card" aria-label={t('customer_service.qq')}>
            <h3>{t('customer_service.qq')}</h3>
            <p className="cs-label">{t('customer_service.qq_number')}</p>
            <p className="cs-id" data-testid="cs-qq">
              {cs.qq}
            </p>
            <button type="button" className="btn-primary" onClick={() => void copyQq()}>
              {t('common.copy')}
            </button>
            <p className="cs-note">{t('customer_service.qq_online')}</p>
          </section>
        )}
        {cs.channels.includes('wechat') && (
          <section className="cs-card" aria-label={t('customer_service.wechat')}>
            <h3>{t('customer_service.wechat')}</h3>
            <img className="cs-qr" src={CONTACT_IMAGE} alt={t('customer_service.wechat_qr_alt')} width={132} />
            <p className="cs-note">{t('customer_service.wechat_instruction')}</p>
            <p className="cs-note">{t('customer_service.wechat_note', { wechat: cs.wechat })}</p>
          </section>
        )}
      </div>
      {cs.serviceHours && (
        <p className="cs-hours">
          {t('customer_service.service_hours', { weekday: cs.serviceHours.weekday, weekend: cs.serviceHours.weekend })}
        </p>
      )}
      <p className="cs-hours">{t('customer_service.off_hours_note')}</p>
    </Dialog>
  );
}
