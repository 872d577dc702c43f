import { invoke } from '../../bridge/ipc';
import type { AnalyticsProvider, Session, TrackedEvent, UserProperties } from './types';

export interface Ga4Event {
  name: string;
  params: Record<string, unknown>;
}

const BATCH = 25;
const OFFLINE_LIMIT = 5000;
const FLUSH_EVERY_MS = 10_000;

function cleanParams(p: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(p)) {
    if (v === null || v === undefined) continue;
    out[k] = typeof v === 'boolean' ? (v ? 1 : 0) : v;
  }
  return out;
}

// Batches named events to the GA4 relay; batches that fail wait in the offline store for the next start.
export class Ga4Provider implements AnalyticsProvider {
  readonly name = 'ga4';
  queue: Ga4Event[] = [];
  private clientId = '';
  private userId = '';
  private flushing: Promise<void> | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private measurementId: string,
    private apiSecret: string,
    private debugMode = false,
  ) {}

  async init(props: UserProperties, session: Session): Promise<void> {
    this.clientId = props.deviceId;
    this.userId = props.userId;
    await this.loadOffline();
    this.queue.push({ name: 'session_start', params: { session_id: session.sessionId, engagement_time_msec: 1 } });
    this.timer = setInterval(() => void this.flush(), FLUSH_EVERY_MS);
  }

  private async loadOffline(): Promise<void> {
    try {
      const text = await invoke('analytics_store_read_pending');
      if (!text) return;
      await invoke('analytics_store_clear');
      let n = 0;
      for (const line of text.split('\n')) {
        if (n >= OFFLINE_LIMIT) break;
        if (!line.trim()) continue;
        try {
          const e = JSON.parse(line) as Partial<Ga4Event>;
          if (e && typeof e.name === 'string' && e.params && typeof e.params === 'object') {
            this.queue.push({ name: e.name, params: e.params });
            n++;
          }
        } catch {
          // a damaged line is skipped, the rest still counts
        }
      }
    } catch (e) {
      console.warn('[Analytics:GA4] 加载离线缓存失败:', e);
    }
  }

  track(event: TrackedEvent, props: UserProperties, session: Session): void {
    const params = cleanParams({
      session_id: session.sessionId,
      engagement_time_msec: 1,
      app_version: props.appVersion,
      os: props.os,
      os_version: props.osVersion,
      edition: props.edition,
      union_id: props.unionId,
      locale: props.locale,
      ...(this.debugMode ? { debug_mode: 1 } : {}),
      ...event.params,
    });
    this.queue.push({ name: event.name, params });
    if (!this.flushing) void this.flush();
  }

  setUserProperties(props: UserProperties): void {
    this.userId = props.userId;
  }

  flush(): Promise<void> {
    if (this.flushing) return this.flushing;
    if (!this.queue.length) return Promise.resolve();
    this.flushing = (async () => {
      try {
        while (this.queue.length) await this.sendBatch(this.queue.splice(0, BATCH));
      } finally {
        this.flushing = null;
      }
    })();
    return this.flushing;
  }

  private async sendBatch(events: Ga4Event[]): Promise<void> {
    const body: Record<string, unknown> = { client_id: this.clientId, events };
    if (this.userId) body.user_id = this.userId;
    try {
      await invoke('send_ga4_event', {
        measurementId: this.measurementId,
        apiSecret: this.apiSecret,
        payload: JSON.stringify(body),
      });
    } catch {
      try {
        await invoke('analytics_store_append', { lines: events.map((e) => `${JSON.stringify(e)}\n`).join('') });
      } catch (e) {
        console.warn(`[Analytics:GA4] 持久化 ${events.length} 个失败事件时出错:`, e);
      }
    }
  }

  destroy(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }
}
