import { Suspense } from 'react';
import { lazyPart } from '../../shared/lazyPart';
import { useT } from '../i18n/store';
import { useCanMerge } from '../token/wallet';
import { DashboardNav } from './DashboardNav';
import { DashboardWatcher } from './DashboardWatcher';
import { FragmentWarningDialog } from './FragmentWarningDialog';
import { HomeTab } from './HomeTab';
import { useDashTab, useGatewayState } from './dashboardStore';
import './dashboard.css';

// The tabs behind the first one, the tour and the token panel's dialog each have their own script.
const AiModelTab = lazyPart(() => import('./AiModelTab'), 'AiModelTab');
const ChannelsPanel = lazyPart(() => import('../channels/ChannelsPanel'), 'ChannelsPanel');
const SkillMarket = lazyPart(() => import('../skills/SkillMarket'), 'SkillMarket');
const ConfigTab = lazyPart(() => import('./ConfigTab'), 'ConfigTab');
const HelpTab = lazyPart(() => import('./HelpTab'), 'HelpTab');
const DashboardTour = lazyPart(() => import('./DashboardTour'), 'DashboardTour');
const FragmentMergeDialog = lazyPart(() => import('../token/FragmentMergeDialog'), 'FragmentMergeDialog');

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
          <Suspense fallback={null}>
            {tab === 'home' && <HomeTab />}
            {tab === 'aimodel' && <AiModelTab />}
            {tab === 'channels' && <ChannelsPanel />}
            {tab === 'skills' && <SkillMarket />}
            {tab === 'config' && <ConfigTab />}
            {tab === 'help' && <HelpTab />}
          </Suspense>
        </main>
      </div>
      <FragmentWarningDialog canMerge={canMerge} />
      <Suspense fallback={null}>
        <FragmentMergeDialog />
        {tab === 'home' && <DashboardTour />}
      </Suspense>
    </div>
  );
}
