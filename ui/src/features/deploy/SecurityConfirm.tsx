import { Dialog } from '../../shared/ui';
import { useT } from '../i18n/store';
import { answerSecurityConfirm } from './configStep';
import { useConfigState } from './deployStore';

// The notice before step 4 writes anything; it must be answered with one of its buttons.
export function SecurityConfirm() {
  const t = useT();
  const open = useConfigState().securityConfirm;
  return (
    <Dialog
      open={open}
      onOpenChange={(o) => !o && void answerSecurityConfirm(false)}
      title={t('deploy.security_confirm_title')}
      dismissible={false}
      size="s"
      testId="security-confirm"
      description={t('deploy.security_confirm_desc')}
      footer={
        <>
          <button type="button" onClick={() => void answerSecurityConfirm(false)}>
            {t('common.cancel')}
          </button>
          <button type="button" className="primary" onClick={() => void answerSecurityConfirm(true)}>
            {t('deploy.security_confirm_ok')}
          </button>
        </>
      }
    />
  );
}
