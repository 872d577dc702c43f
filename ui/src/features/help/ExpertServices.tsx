import '../dashboard/dashboard.css';
import './help.css';
import { useT } from '../i18n/store';

const EXPERTS: { id: string; icon: string }[] = [
  { id: 'remote_deploy', icon: '远' },
  { id: 'ai_config', icon: '配' },
  { id: 'troubleshoot', icon: '修' },
  { id: 'env_setup', icon: '环' },
  { id: 'network', icon: '网' },
  { id: 'voice_guide', icon: '音' },
];

export function ExpertServices() {
  const t = useT();
  return (
    <section className="help-experts" data-testid="expert-services">
      <h3>
        {t('help.expert_title')} <small>{t('help.expert_subtitle')}</small>
      </h3>
      <ul>
        {EXPERTS.map((e) => (
          <li key={e.id} className="help-expert">
            <span className="help-expert-icon" aria-hidden>
              {e.icon}
            </span>
            <div>
              <strong>{t(`help.expert_${e.id}`)}</strong>
              <p>{t(`help.expert_${e.id}_desc`)}</p>
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
