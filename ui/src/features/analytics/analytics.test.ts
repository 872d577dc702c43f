import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { Analytics, MAX_PENDING, SessionManager } from './analyticsFront';
import { EventReporter, paddedVersion } from './eventReporter';
import { Ga4Provider } from './ga4Provider';

const PCID = 'ABCDEF0123456789ABCDEF0123456789';
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('event reporter', () => {
  let bridge: FakeBridge;
  let answers: number[];
  beforeEach(() => {
    answers = [];
    bridge = new FakeBridge({
      generate_pcid: () => PCID,
      'plugin:app.version': () => '1.5',
      get_union_id_cmd: () => 2345,
      send_event_report: () => answers.shift() ?? 1,
    });
    setBridgeForTests(bridge);
  });
  afterEach(() => setBridgeForTests(undefined));

  test.each([
    ['1.5', '1.5.0.0'],
    ['1.5.2', '1.5.2.0'],
    ['1.2.3.4.5', '1.2.3.4'],
    ['7', '7.0.0.0'],
  ])('version %s is sent as %s', (v, want) => expect(paddedVersion(v)).toBe(want));

  test('items go out in order with the ids of this machine; an item answered 0 twice is dropped', async () => {
    const r = new EventReporter();
    answers = [0, 0];
    r.reportEvent(3);
    r.reportOnline();
    await r.init();
    await settle();
    expect(r.queue.map((i) => [i.m, i.retries])).toEqual([
      [3, 1],
      [1, 0],
    ]);
    await r.flush();
    r.destroy();
    const sent = bridge.called('send_event_report').map((c) => c.args);
    expect(sent.map((a) => [a.endpoint, a.m])).toEqual([
      ['clientevent', 3],
      ['clientevent', 3],
      ['clientact', 1],
    ]);
    expect(sent[0]).toMatchObject({ v: '1.5.0.0', a: 701, u: 2345, p: PCID });
    expect(r.queue).toEqual([]);
  });

  test.each([
    ['no device id', { generate_pcid: () => '' }],
    ['a channel id out of range', { get_union_id_cmd: () => 70000 }],
  ])('with %s nothing is sent and the queue is kept', async (_n, change) => {
    for (const [k, h] of Object.entries(change)) bridge.on(k, h);
    const r = new EventReporter();
    r.reportEvent(5);
    await r.init();
    await r.flushAll();
    r.destroy();
    expect(bridge.called('send_event_report')).toHaveLength(0);
    expect(r.queue).toHaveLength(1);
  });

  test('the exit flush sends every queued item once, whatever the answer', async () => {
    const r = new EventReporter();
    await r.init();
    answers = [0, 0, 0, 0, 0];
    r.queue.push(...[4, 65, 66].map((m) => ({ type: 'event' as const, m, timestamp: 0, retries: 0 })));
    await r.flushAll();
    r.destroy();
    expect(r.queue).toEqual([]);
    expect(bridge.called('send_event_report').map((c) => c.args.m)).toEqual([4, 65, 66]);
  });
});

describe('analytics front and GA4 batches', () => {
  let bridge: FakeBridge;
  let store: string;
  let online: boolean;
  beforeEach(() => {
    store = '';
    online = true;
    bridge = new FakeBridge({
      get_cached_pcid: () => null,
      generate_pcid: () => PCID,
      'plugin:app.version': () => '1.5.2',
      get_union_id_cmd: () => 1111,
      detect_platform: () => ({ os: 'macos', arch: 'x64', os_version: '14.5' }),
      send_ga4_event: () => {
        if (!online) throw 'offline';
        return 204;
      },
      analytics_store_append: (a) => {
        store += a.lines as string;
      },
      analytics_store_read_pending: () => store,
      analytics_store_clear: () => {
        store = '';
      },
    });
    setBridgeForTests(bridge);
  });
  afterEach(() => setBridgeForTests(undefined));

  test('sixty events before start-up keep the first fifty, replayed in order', async () => {
    const a = new Analytics();
    const seen: string[] = [];
    for (let i = 0; i < 60; i++) a.track(`e${i}`);
    await a.init([
      {
        name: 'rec',
        init: () => Promise.resolve(),
        track: (e) => void seen.push(e.name),
        setUserProperties: () => undefined,
        flush: () => Promise.resolve(),
        destroy: () => undefined,
      },
    ]);
    expect(seen).toHaveLength(MAX_PENDING);
    expect(seen.at(-1)).toBe('e49');
    expect(a.props).toMatchObject({ deviceId: PCID, os: 'macos', osVersion: '14.5', edition: 'cn', locale: 'zh-Hans' });
  });

  test('a batch that fails offline goes to the store and is sent first, before session_start, at the next start', async () => {
    online = false;
    const a = new Analytics();
    const g = new Ga4Provider('G-TEST', 'secret');
    await a.init([g]);
    a.track('deploy_start', { is_redeploy: true, skipped: null });
    await a.flush();
    g.destroy();
    const lines = store
      .split('\n')
      .filter(Boolean)
      .map((l) => JSON.parse(l));
    expect(lines.map((l) => l.name)).toEqual(['session_start', 'deploy_start']);
    expect(lines[1].params).toMatchObject({ is_redeploy: 1, os: 'macos', union_id: 1111, engagement_time_msec: 1 });
    expect(lines[1].params).not.toHaveProperty('skipped');

    online = true;
    store += 'not json\n';
    const next = new Ga4Provider('G-TEST', 'secret');
    const b = new Analytics();
    await b.init([next]);
    expect(next.queue.map((e) => e.name)).toEqual(['session_start', 'deploy_start', 'session_start']);
    expect(store).toBe('');
    await b.flush();
    next.destroy();
    const payload = JSON.parse(bridge.called('send_ga4_event').at(-1)!.args.payload as string);
    expect(payload.client_id).toBe(PCID);
    expect(payload.events).toHaveLength(3);
  });

  test('without a GA4 entry in the brand configuration nothing reaches the relay', async () => {
    const { startAnalytics, track, resetAnalyticsForTests } = await import('./analytics');
    resetAnalyticsForTests();
    await startAnalytics();
    track('app_start', { is_first_launch: true });
    await settle();
    expect(bridge.called('send_ga4_event')).toHaveLength(0);
    resetAnalyticsForTests();
  });

  test('a session idle for more than thirty minutes starts a new one', () => {
    let now = 1_000_000;
    const s = new SessionManager(() => now);
    const first = s.touch().sessionId;
    now += 1_800_000;
    expect(s.touch().sessionId).toBe(first);
    now += 1_800_001;
    const next = s.touch();
    expect(next.sessionId).toBe(Math.floor(now / 1000));
    expect(next.eventCount).toBe(1);
    vi.useRealTimers();
  });
});
