export interface UserProperties {
  deviceId: string;
  userId: string;
  appVersion: string;
  os: string;
  osVersion: string;
  edition: string;
  unionId: number;
  locale: string;
}

export interface Session {
  sessionId: number;
  startTime: number;
  eventCount: number;
}

export interface TrackedEvent {
  name: string;
  params: Record<string, unknown>;
  timestamp: number;
}

export interface AnalyticsProvider {
  readonly name: string;
  init(props: UserProperties, session: Session): Promise<void>;
  track(event: TrackedEvent, props: UserProperties, session: Session): void;
  setUserProperties(props: UserProperties): void;
  flush(): Promise<void>;
  destroy(): void;
}
