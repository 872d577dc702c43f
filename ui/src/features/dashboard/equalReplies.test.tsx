import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import type { SystemResources } from '../../bridge/types';
import { FakeBridge } from '../../test/fakeBridge';
import { t } from '../i18n/store';
import { pollGateway, pollResources, useMonitorStore } from '../monitor/monitorStore';
import { dashActions, useDashboardStore, useUptimeText } from './dashboardStore';
import type { StatusReply } from './polling';

// A refresh whose answer shows what the page already shows must not wake the page: the store
// keeps its state, so no component renders and the web view paints nothing.
const GiB = 1024 ** 3;
const reading: SystemResources = {
  cpu_usage: 3.21,
  memory_used_bytes: 8 * GiB,
  memory_total_bytes: 16 * GiB,
  disk_used_bytes: 100 * GiB,
  disk_total_bytes: 500 * GiB,
};

// How often the store told its subscribers about a change while `fn` ran.
function changes(store: { subscribe(l: () => void): () => void }, fn: () => void): number {
  let n = 0;
  const off = store.subscribe(() => n++);
  fn();
  off();
  return n;
}

const running = (uptime: number): StatusReply => ({
  running: true,
  http_ok: true,
  uptime_seconds: uptime,
});

beforeEach(() => dashActions().reset());

describe('the dashboard keeps its state for a refresh that shows nothing new', () => {
  it.each<[string, Partial<SystemResources>, number]>([
    ['the same reading', {}, 0],
    ['CPU the same to a tenth of a percent', { cpu_usage: 3.24 }, 0],
    [
      'memory a few kilobytes more: the same text, the gauge under a pixel apart',
      { memory_used_bytes: 8 * GiB + 4096 },
      0,
    ],
    ['CPU a tenth more', { cpu_usage: 3.31 }, 1],
    ['memory shown differently', { memory_used_bytes: 9 * GiB }, 1],
    ['disk shown differently', { disk_used_bytes: 120 * GiB }, 1],
  ])('resources: %s', (_, change, expected) => {
    dashActions().showResources(reading);
    expect(changes(useDashboardStore, () => dashActions().showResources({ ...reading, ...change }))).toBe(expected);
  });

  const taken = (): StatusReply => ({
    running: false,
    http_ok: false,
    uptime_seconds: null,
    port_taken_by: { pid: 9, name: 'nginx' },
  });
  const stopped: StatusReply = { running: false, http_ok: false, uptime_seconds: null };
  it.each<[string, StatusReply, StatusReply, number]>([
    ['running, the same uptime', running(70), running(70), 0],
    ['the port still taken by the same program (a new reply object)', taken(), taken(), 0],
    ['still stopped', stopped, stopped, 0],
    ['running, a later uptime', running(70), running(80), 1],
    ['running, then stopped', running(70), stopped, 1],
  ])('status: %s', (_, first, second, expected) => {
    dashActions().showStatus(first);
    expect(changes(useDashboardStore, () => dashActions().showStatus(second))).toBe(expected);
  });

  it('the uptime renders again only when its text changes', () => {
    let renders = 0;
    function Uptime() {
      renders++;
      return <span>{useUptimeText(t)}</span>;
    }
    dashActions().showStatus(running(70));
    const view = render(<Uptime />);
    expect(view.container.textContent).toBe('1分钟');
    for (const s of [80, 90, 110]) act(() => dashActions().showStatus(running(s)));
    expect(renders).toBe(1);
    act(() => dashActions().showStatus(running(125)));
    expect(view.container.textContent).toBe('2分钟');
    act(() => dashActions().showStatus(stopped));
    expect(view.container.textContent).toBe('-');
    expect(renders).toBe(3);
  });
});

describe('the monitor page keeps its state for an equal answer', () => {
  let answer: { resources: SystemResources; status: StatusReply };
  beforeEach(() => {
    answer = { resources: reading, status: running(70) };
    setBridgeForTests(
      new FakeBridge({
        get_system_resources: () => answer.resources,
        check_gateway_status: () => answer.status,
      }),
    );
    useMonitorStore.getState().actions.reset();
  });
  afterEach(() => setBridgeForTests(undefined));

  it('tells its page only about readings and states that differ', async () => {
    let n = 0;
    const off = useMonitorStore.subscribe(() => n++);
    await pollResources();
    await pollGateway();
    expect(n).toBe(2);
    answer = { resources: { ...reading }, status: running(70) };
    await pollResources();
    await pollGateway();
    expect(n).toBe(2);
    // A few bytes more of memory in use show the same texts and gauges: nothing to draw.
    answer = { resources: { ...reading, memory_used_bytes: reading.memory_used_bytes + 4096 }, status: running(70) };
    await pollResources();
    expect(n).toBe(2);
    answer = { resources: { ...reading, cpu_usage: 9 }, status: running(80) };
    await pollResources();
    await pollGateway();
    expect(n).toBe(4);
    off();
  });
});
