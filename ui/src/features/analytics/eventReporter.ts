import { getVersion, invoke } from '../../bridge/ipc';
import { BrandConfig } from '../../shared/brand';
import { delay } from '../../shared/format';

export type ReportType = 'install' | 'act' | 'event';
export interface ReportItem {
  type: ReportType;
  m: number;
  timestamp: number;
  retries: number;
}

const ENDPOINTS: Record<ReportType, string> = { install: 'clientinstall', act: 'clientact', event: 'clientevent' };
const FLUSH_EVERY_MS = 5000;

const textOr = (v: unknown, fallback: string): string => (typeof v === 'string' ? v : fallback);

// The report service wants exactly four dotted parts.
export function paddedVersion(v: string): string {
  const parts = v.split('.');
  while (parts.length < 4) parts.push('0');
  return parts.slice(0, 4).join('.');
}

// Sends numbered usage events one at a time, in order; each item gets at most two tries.
export class EventReporter {
  pcid = '';
  version = '';
  unionId: number = BrandConfig.ids.defaultUnionId;
  queue: ReportItem[] = [];
  private started = false;
  private starting: Promise<void> | null = null;
  private flushing = false;
  private timer: ReturnType<typeof setInterval> | null = null;

  init(): Promise<void> {
    if (this.starting) return this.starting;
    this.starting = (async () => {
      this.pcid = textOr(await invoke('generate_pcid').catch(() => ''), '');
      this.version = textOr(await getVersion().catch(() => '1.0.0.0'), '1.0.0.0');
      const u = await invoke('get_union_id_cmd').catch(() => null);
      this.unionId = typeof u === 'number' ? u : BrandConfig.ids.defaultUnionId;
      this.started = true;
      this.timer = setInterval(() => {
        if (this.queue.length) void this.flush();
      }, FLUSH_EVERY_MS);
      if (this.queue.length) void this.flush();
    })();
    return this.starting;
  }

  canSend(): boolean {
    return this.started && this.pcid !== '' && this.version !== '' && this.unionId >= 1 && this.unionId <= 65535;
  }

  private push(type: ReportType, m: number): void {
    this.queue.push({ type, m, timestamp: Date.now(), retries: 0 });
    if (!this.starting) void this.init();
    void this.flush();
  }

  reportEvent(id: number): void {
    this.push('event', id);
  }
  reportOnline(): void {
    this.push('act', 1);
  }
  reportInstall(m: number): void {
    this.push('install', m);
  }

  private async send(item: ReportItem): Promise<boolean> {
    const endpoint = ENDPOINTS[item.type];
    try {
      const code = await invoke('send_event_report', {
        endpoint,
        v: paddedVersion(this.version),
        a: BrandConfig.ids.appId,
        u: this.unionId,
        p: this.pcid,
        m: item.m,
      });
      return code === 1;
    } catch (e) {
      console.warn(`[EventReporter] ${endpoint} m=${item.m} 请求失败:`, e);
      return false;
    }
  }

  async flush(): Promise<void> {
    if (this.flushing || !this.queue.length || !this.canSend()) return;
    this.flushing = true;
    try {
      while (this.queue.length) {
        const head = this.queue[0];
        const sent = await this.send(head);
        if (!sent && head.retries === 0) {
          head.retries += 1;
          break;
        }
        this.queue.shift();
      }
    } finally {
      this.flushing = false;
    }
  }

  // At exit: every queued item gets one last try, whatever it answers.
  async flushAll(): Promise<void> {
    await this.init();
    while (this.flushing) await delay(50);
    if (!this.canSend()) return;
    this.flushing = true;
    try {
      while (this.queue.length) await this.send(this.queue.shift()!);
    } finally {
      this.flushing = false;
    }
  }

  // A later init starts afresh (the layer can mount again in the same page).
  destroy(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.started = false;
    this.starting = null;
  }
}
