import { useT } from '../i18n/store';
import { useStatusText } from './deployStore';
import { skipHealth } from './healthSteps';

export function HealthPanel() {
  const t = useT();
  const status = useStatusText();
  return (
    <div className="panel" data-testid="health-panel">
      <h3>{t('deploy.health_title')}</h3>
      <p>{t(status || 'deploy.health_verifying')}</p>
      <button type="button" className="link" onClick={() => void skipHealth()}>
        {t('deploy.health_skip')}
      </button>
    </div>
  );
}
