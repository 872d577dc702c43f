import { Card } from '../../shared/ui';
import { useT } from '../i18n/store';
import { AutoStartBanner } from './AutoStartBanner';
import { launchChat, openCliTools, runDoctor } from './chatFlows';
import { useChatOpening } from './dashboardStore';
import { ResourcesCard } from './ResourcesCard';
import { ServiceOverview } from './ServiceOverview';

function ActionCard(p: { icon: string; title: string; desc: string; onClick(): void; busy?: boolean; id: string }) {
  return (
    <button type="button" className="dash-action" data-testid={p.id} onClick={p.onClick} disabled={p.busy}>
      <span className="dash-action-icon" aria-hidden>
        {p.icon}
      </span>
      <span className="dash-action-title">{p.title}</span>
      <span className="dash-action-desc">{p.desc}</span>
    </button>
  );
}

export function HomeTab() {
  const t = useT();
  const opening = useChatOpening();
  return (
    <div className="dash-tab">
      <div className="dash-title">
        <h2>{t('dashboard.control_panel')}</h2>
        <p>{t('dashboard.control_panel_desc')}</p>
      </div>
      <AutoStartBanner />
      <div className="dash-actions" id="dash-actions">
        <ActionCard
          id="open-chat"
          icon={t('dashboard.icon_open_chat')}
          title={t('dashboard.open_chat')}
          desc={t('dashboard.chat_with_ai')}
          onClick={() => void launchChat()}
          busy={opening}
        />
        <ActionCard
          id="cli-tools"
          icon={t('dashboard.icon_cli_tools')}
          title={t('dashboard.cli_tools')}
          desc={t('dashboard.cli_tools_desc')}
          onClick={() => void openCliTools()}
        />
        <ActionCard
          id="health-check"
          icon={t('dashboard.icon_health_check')}
          title={t('dashboard.health_check')}
          desc={t('dashboard.health_check_desc')}
          onClick={() => void runDoctor()}
        />
      </div>
      <ServiceOverview />
      <Card title={t('dashboard.quick_start')} subtitle={t('dashboard.quick_start_desc')}>
        <ol className="dash-steps">
          {[1, 2, 3].map((n) => (
            <li key={n}>
              <span className="dash-step-no">{n}</span>
              {t(`dashboard.step${n}`)}
            </li>
          ))}
        </ol>
      </Card>
      <ResourcesCard />
    </div>
  );
}
