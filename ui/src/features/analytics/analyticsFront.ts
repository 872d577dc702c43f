import { getVersion, invoke } from '../../bridge/ipc';
import type { PlatformInfo } from '../../bridge/types';
import { BrandConfig } from '../../shared/brand';
import { readText, StorageKeys } from '../../shared/storage';
import type { AnalyticsProvider, Session, TrackedEvent, UserProperties } from './types';

export const MAX_PENDING = 50;
export const SESSION_IDLE_MS = 1_800_000;

export class SessionManager {
  session: Session;
  private last: number;
  constructor(private now: () => number = Date.now) {
    this.session = this.fresh();
    this.last = this.now();
  }
  private fresh(): Session {
    const t = this.now();
    return { sessionId: Math.floor(t / 1000), startTime: t, eventCount: 0 };
  }
  touch(): Session {
    const t = this.now();
    if (t - this.last > SESSION_IDLE_MS) this.session = this.fresh();
    this.last = t;
    this.session.eventCount += 1;
    return this.session;
  }
}

// Named events with parameters, handed to every provider; events before start-up wait in a short buffer.
export class Analytics {
  props: UserProperties = {
    deviceId: '',
    userId: '',
    appVersion: '',
    os: '',
    osVersion: '',
    edition: BrandConfig.edition,
    unionId: BrandConfig.ids.defaultUnionId,
    locale: BrandConfig.i18n.defaultLanguage,
  };
  pending: { name: string; params: Record<string, unknown>; timestamp: number }[] = [];
  private providers: AnalyticsProvider[] = [];
  private started = false;
  private starting: Promise<void> | null = null;
  private sessions = new SessionManager();

  init(providers: AnalyticsProvider[], platformAnswer?: Promise<PlatformInfo | null>): Promise<void> {
    if (this.starting) return this.starting;
    this.starting = (async () => {
      const [deviceId, appVersion, unionId, platform] = await Promise.all([
        invoke('get_cached_pcid')
          .catch(() => null)
          .then((id) => id || invoke('generate_pcid').catch(() => '')),
        getVersion().catch(() => ''),
        invoke('get_union_id_cmd').catch(() => BrandConfig.ids.defaultUnionId),
        (platformAnswer ?? invoke('detect_platform'))
          .catch(() => null)
          .then((p): PlatformInfo => p ?? { os: 'unknown', arch: '', os_version: '' }),
      ]);
      this.props = {
        ...this.props,
        deviceId: deviceId ?? '',
        appVersion,
        unionId,
        os: platform.os || 'unknown',
        osVersion: platform.os_version ?? '',
        locale: readText(StorageKeys.language) || BrandConfig.i18n.defaultLanguage,
      };
      this.providers = providers;
      for (const p of providers) {
        try {
          await p.init(this.props, this.sessions.session);
        } catch (e) {
          console.warn(`[Analytics] Provider ${p.name} 初始化失败:`, e);
        }
      }
      this.started = true;
      const buffered = this.pending.splice(0);
      for (const e of buffered) this.deliver(e);
    })();
    return this.starting;
  }

  track(name: string, params: Record<string, unknown> = {}): void {
    const e = { name, params, timestamp: Date.now() };
    if (!this.started) {
      if (this.pending.length < MAX_PENDING) this.pending.push(e);
      return;
    }
    this.deliver(e);
  }

  private deliver(e: TrackedEvent): void {
    const session = this.sessions.touch();
    for (const p of this.providers) {
      try {
        p.track(e, this.props, session);
      } catch {
        // one provider's trouble never reaches the caller
      }
    }
  }

  private setProps(p: Partial<UserProperties>): void {
    this.props = { ...this.props, ...p };
    for (const pr of this.providers) pr.setUserProperties(this.props);
  }
  setUserId(id: string): void {
    this.setProps({ userId: id });
  }
  clearUserId(): void {
    this.setProps({ userId: '' });
  }
  setLocale(locale: string): void {
    this.setProps({ locale });
  }

  async flush(): Promise<void> {
    await Promise.allSettled(this.providers.map((p) => p.flush()));
  }

  destroy(): void {
    for (const p of this.providers) p.destroy();
    this.providers = [];
    this.started = false;
    this.starting = null;
  }
}
