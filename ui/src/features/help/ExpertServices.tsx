import '../dashboard/dashboard.css';
import './help.css';
import { useT } from '../i18n/store';

const EXPERTS = ['remote_deploy', 'ai_config', 'troubleshoot', 'env_setup', 'network', 'voice_guide'];

export function ExpertServices() {
  const t = useT();
  return (
    <section className="help-experts" data-testid="expert-services">
      <h3>
        {t('help.expert_title')} <small>{t('help.expert_subtitle')}</small>
      </h3>
      <ul>
        {EXPERTS.map((id) => (
          <li key={id} className="help-expert">
            <span className="help-expert-icon" aria-hidden>
              {t(`help.expert_${id}_icon`)}
            </span>
            <div>
              <strong>{t(`help.expert_${id}`)}</strong>
              <p>{t(`help.expert_${id}_desc`)}</p>
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
