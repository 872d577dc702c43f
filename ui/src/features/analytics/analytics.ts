// The two usage reporters every page calls: numbered events (`reportEvent`) and named events (`track`).
import { invoke } from '../../bridge/ipc';
import type { PlatformInfo } from '../../bridge/types';
import { BrandConfig } from '../../shared/brand';
import { Analytics } from './analyticsFront';
import { EventReporter } from './eventReporter';
import { Ga4Provider } from './ga4Provider';
import type { AnalyticsProvider } from './types';

export { EventId } from './eventIds';

export let reporter = new EventReporter();
export let analytics = new Analytics();

export function reportEvent(id: number): void {
  reporter.reportEvent(id);
}
export function reportOnline(): void {
  reporter.reportOnline();
}
export function track(name: string, props: Record<string, unknown> = {}): void {
  analytics.track(name, props);
}
export const setAnalyticsUserId = (id: string) => analytics.setUserId(id);
export const clearAnalyticsUserId = () => analytics.clearUserId();

interface Ga4Settings {
  measurementId?: string;
  apiSecret?: string;
}

// The caller may pass the platform answer it already asked for.
export async function startAnalytics(platform?: Promise<PlatformInfo | null>): Promise<void> {
  const ga4 = (BrandConfig as { ga4?: Ga4Settings }).ga4;
  const providers: AnalyticsProvider[] = [];
  if (ga4?.measurementId && ga4.apiSecret) {
    const debug = await invoke('is_ga4_debug_enabled').catch(() => false);
    providers.push(new Ga4Provider(ga4.measurementId, ga4.apiSecret, debug === true));
  }
  await analytics.init(providers, platform);
}

// Both reporters' last flush at exit; the caller bounds the wait.
export function flushReporters(): Promise<unknown> {
  return Promise.allSettled([reporter.flushAll(), analytics.flush()]);
}

export function stopReporters(): void {
  reporter.destroy();
  void analytics.flush().finally(() => analytics.destroy());
}

// Tests start each case from fresh reporters.
export function resetAnalyticsForTests(): void {
  reporter.destroy();
  analytics.destroy();
  reporter = new EventReporter();
  analytics = new Analytics();
}
