import { useT } from '../i18n/store';

const EXPERTS: { id: string; icon: string }[] = [
  { id: 'remote_deploy', icon: '🖥️' },
  { id: 'ai_config', icon: '🤖' },
  { id: 'troubleshoot', icon: '🛠️' },
  { id: 'env_setup', icon: '📦' },
  { id: 'network', icon: '🌐' },
  { id: 'voice_guide', icon: '🎧' },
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
