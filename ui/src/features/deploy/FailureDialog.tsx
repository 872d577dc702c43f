import { BrandConfig } from '../../shared/brand';
import { copyText } from '../../shared/clipboard';
import { Dialog, FailureMessage } from '../../shared/ui';
import { useT } from '../i18n/store';
import { RunLog } from './RunLog';
import { FAILURE_LOG_LINES, useDeployActions, useFailure, useFailureTries } from './deployStore';
import { runFailureView } from './failureView';

export function FailureDialog() {
  const t = useT();
  const { set, resetRun } = useDeployActions();
  const failure = useFailure();
  const tries = useFailureTries();
  const view = failure || tries.length ? runFailureView(failure, tries) : null;
  const cs = BrandConfig.customerService;
  return (
    <Dialog
      open
      onOpenChange={(open) => !open && set({ runStatus: 'idle' })}
      title={t('deploy.failure_title')}
      closeOnOutside={false}
      testId="failure-dialog"
      footer={
        <>
          <button type="button" onClick={() => set({ runStatus: 'idle' })}>
            {t('deploy.dialog_close')}
          </button>
          <button
            type="button"
            className="primary"
            onClick={() => {
              resetRun();
              set({ runStatus: 'idle' });
            }}
          >
            {t('deploy.action_retry')}
          </button>
        </>
      }
    >
      <div className="red-cross">✕</div>
      <p>{t('deploy.failure_message')}</p>
      {view && <FailureMessage {...view} className="failure-cause" testId="failure-cause" />}
      <RunLog last={FAILURE_LOG_LINES} testId="failure-log" className="failure-log" />
      <p>
        {t('deploy.failure_contact_support')} {cs.wechat}{' '}
        <button type="button" onClick={() => void copyText(cs.wechat)}>
          {t('deploy.action_copy')}
        </button>
      </p>
      {cs.serviceHours && (
        <p>
          {t('deploy.support_weekday_hours', { hours: cs.serviceHours.weekday })}{' '}
          {t('deploy.support_weekend_hours', { hours: cs.serviceHours.weekend })} {t('customer_service.off_hours_note')}
        </p>
      )}
    </Dialog>
  );
}
