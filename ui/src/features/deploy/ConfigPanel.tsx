import { useT } from '../i18n/store';
import { skipConfig } from './healthSteps';

export function ConfigPanel() {
  const t = useT();
  return (
    <div className="panel" data-testid="config-panel">
      <h3>{t('deploy.config_title')}</h3>
      <p className="hint">{t('deploy.config_skip_hint')}</p>
      <button type="button" onClick={() => void skipConfig()}>
        {t('deploy.action_skip_config')}
      </button>
    </div>
  );
}
