import { reportEvent, track } from '../analytics/analytics';
import { useT } from '../i18n/store';
import { dashActions, type DashboardTab, useDashTab } from './dashboardStore';
import { Ev } from './events';

const TABS: { id: DashboardTab; key: string }[] = [
  { id: 'home', key: 'nav_home' },
  { id: 'aimodel', key: 'nav_ai_model' },
  { id: 'channels', key: 'nav_channels' },
  { id: 'skills', key: 'nav_skills' },
  { id: 'config', key: 'nav_config' },
  { id: 'help', key: 'nav_help' },
];

function choose(id: DashboardTab) {
  dashActions().set({ tab: id });
  track('page_view', { page: id });
  if (id === 'help') reportEvent(Ev.OPEN_HELP);
  if (id === 'skills') {
    reportEvent(Ev.ENTER_SKILL_MARKET);
    track('skill_market', { action: 'enter' });
  }
}

export function DashboardNav() {
  const t = useT();
  const tab = useDashTab();
  return (
    <nav className="dash-nav" role="tablist" aria-orientation="vertical">
      {TABS.map((x) => (
        <button
          key={x.id}
          type="button"
          role="tab"
          aria-selected={tab === x.id}
          data-testid={`tab-${x.id}`}
          onClick={() => choose(x.id)}
        >
          {t(`dashboard.${x.key}`)}
        </button>
      ))}
    </nav>
  );
}
