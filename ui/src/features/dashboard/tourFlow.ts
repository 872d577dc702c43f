import { readJson, StorageKeys, writeText } from '../../shared/storage';
import { reportEvent, track } from '../analytics/analytics';
import { useAppStore } from '../app/appStore';
import { t } from '../i18n/store';
import { BUILTIN_PLATFORM } from './chatGate';
import { dashActions } from './dashboardStore';
import * as svc from './dashboardService';
import { Ev } from './events';
import { platformWallet } from './platformWallet';
import { configuredProviderId } from './providerRef';

interface TourRecord {
  dashboardTourShown?: boolean;
  deployTourShown?: boolean;
}

// One highlight tour per run of the application at most.
let tourStartedThisRun = false;
export const resetTourRun = () => void (tourStartedThisRun = false);

function markShown(): void {
  const rec = readJson<TourRecord>(StorageKeys.featureTour) ?? {};
  writeText(StorageKeys.featureTour, JSON.stringify({ ...rec, dashboardTourShown: true }));
}

export interface TourPlan {
  title: string;
  description: string;
  button: string;
}

export async function dashboardTourPlan(): Promise<TourPlan | null> {
  if (!useAppStore.getState().isLoggedIn || tourStartedThisRun) return null;
  const rec = readJson<TourRecord>(StorageKeys.featureTour);
  if (rec?.dashboardTourShown) return null;
  const model = await svc.configuredModel().catch(() => null);
  if (configuredProviderId(model) === BUILTIN_PLATFORM) return null;
  const quota = platformWallet().balance > 0;
  return {
    title: t(quota ? 'tour.dashboard_title' : 'tour.dashboard_no_quota_title'),
    description: t(quota ? 'tour.dashboard_desc' : 'tour.dashboard_no_quota_desc'),
    button: t(quota ? 'tour.go_configure' : 'tour.go_explore'),
  };
}

export function tourShown(): void {
  tourStartedThisRun = true;
  reportEvent(Ev.FEATURE_TOUR_SHOW);
  track('feature_tour', { scene: 'dashboard', action: 'show' });
}

export function tourGoConfigure(): void {
  markShown();
  dashActions().set({ tab: 'aimodel' });
  reportEvent(Ev.FEATURE_TOUR_COMPLETE);
  track('feature_tour', { scene: 'dashboard', action: 'go_configure' });
}

export function tourDismissed(): void {
  markShown();
  reportEvent(Ev.FEATURE_TOUR_DISMISS);
  track('feature_tour', { scene: 'dashboard', action: 'dismiss' });
}
