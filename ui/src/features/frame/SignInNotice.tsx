import { appActions } from '../app/appStore';
import { clearSignInProblem, useSignInNotice } from '../app/signInNotice';
import { useT } from '../i18n/store';
import './frame.css';

export function SignInNotice() {
  const t = useT();
  const text = useSignInNotice();
  if (!text) return null;
  const signIn = () => {
    clearSignInProblem();
    void appActions().openLoginPage();
  };
  return (
    <div className="sign-in-notice" role="alert" data-testid="sign-in-notice">
      <span>{text}</span>
      <button type="button" className="cta" data-testid="sign-in-again" onClick={signIn}>
        {t('login.sign_in_again')}
      </button>
      <button type="button" aria-label={t('common.close')} onClick={clearSignInProblem}>
        ×
      </button>
    </div>
  );
}
