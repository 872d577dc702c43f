import { ChannelsPanel } from '../channels/ChannelsPanel';
import { SkillMarket } from '../skills/SkillMarket';
import { useT } from '../i18n/store';
import { FragmentMergeDialog } from '../token/FragmentMergeDialog';
import { useCanMerge } from '../token/wallet';
import { AiModelTab } from './AiModelTab';
import { ConfigTab } from './ConfigTab';
import { DashboardNav } from './DashboardNav';
import { DashboardTour } from './DashboardTour';
import { DashboardWatcher } from './DashboardWatcher';
import { FragmentWarningDialog } from './FragmentWarningDialog';
import { HelpTab } from './HelpTab';
import { HomeTab } from './HomeTab';
import { useDashTab, useGatewayState } from './dashboardStore';
import './dashboard.css';

function StatusPill() {
  const t = useT();
  const state = useGatewayState();
  const key = {
    running: 'status_running',
    loading: 'status_checking',
    stopped: 'status_stopped',
    taken: 'status_port_taken',
  }[state];
  return (
    <span className="dash-pill" data-state={state} data-testid="gateway-pill">
      <span className="dash-dot" aria-hidden />
      {t(`dashboard.${key}`)}
    </span>
  );
}

export function DashboardPage() {
  const t = useT();
  const tab = useDashTab();
  const canMerge = useCanMerge();
  return (
    <div className="dash" data-testid="dashboard">
      <DashboardWatcher />
      <header className="dash-header">
        <h1>{t('dashboard.header_title')}</h1>
        <StatusPill />
      </header>
      <div className="dash-body">
        <DashboardNav />
        <main className="dash-main" data-tab={tab}>
          {tab === 'home' && <HomeTab />}
          {tab === 'aimodel' && <AiModelTab />}
          {tab === 'channels' && <ChannelsPanel />}
          {tab === 'skills' && <SkillMarket />}
          {tab === 'config' && <ConfigTab />}
          {tab === 'help' && <HelpTab />}
        </main>
      </div>
      <FragmentWarningDialog canMerge={canMerge} />
      <FragmentMergeDialog />
      {tab === 'home' && <DashboardTour />}
    </div>
  );
}
