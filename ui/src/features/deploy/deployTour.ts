import { reportEvent, track } from '../analytics/analytics';
import { readJson, StorageKeys, writeText } from '../../shared/storage';

interface TourState {
  deployTourShown?: boolean;
  [key: string]: unknown;
}

// Once per run of the application, and never again once the user closed it.
let shownThisRun = false;

export function tourWanted(): boolean {
  return !shownThisRun && !readJson<TourState>(StorageKeys.featureTour)?.deployTourShown;
}

export function tourShown(): void {
  shownThisRun = true;
  reportEvent(173);
  track('feature_tour', { scene: 'deploy', action: 'show' });
}

export function tourClosed(): void {
  const state = readJson<TourState>(StorageKeys.featureTour) ?? {};
  writeText(StorageKeys.featureTour, JSON.stringify({ ...state, deployTourShown: true }));
  reportEvent(175);
  track('feature_tour', { scene: 'deploy', action: 'dismiss' });
  reportEvent(174);
  track('feature_tour', { scene: 'deploy', action: 'complete' });
}

export const resetTourForTests = () => {
  shownThisRun = false;
};
