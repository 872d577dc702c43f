import { FailureMessage } from '../../shared/ui';
import { appActions } from '../app/appStore';
import { clearSignInProblem, useSignInNotice } from '../app/signInNotice';
import { useT } from '../i18n/store';
import './frame.css';

export function SignInNotice() {
  const t = useT();
  const notice = useSignInNotice();
  if (!notice) return null;
  const signIn = () => {
    clearSignInProblem();
    void appActions().openLoginPage();
  };
  return (
    <div className="sign-in-notice" data-testid="sign-in-notice">
      <FailureMessage text={notice.text} detail={notice.detail} testId="sign-in-notice-message" />
      <button type="button" className="cta" data-testid="sign-in-again" onClick={signIn}>
        {t('login.sign_in_again')}
      </button>
      <button type="button" aria-label={t('common.close')} onClick={clearSignInProblem}>
        ×
      </button>
    </div>
  );
}
