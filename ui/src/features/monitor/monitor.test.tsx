import { act, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SystemResources } from '../../bridge/types';
import { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';
import { watchRenders } from '../../test/renders';
import { pollGateway, pollResources } from './monitorStore';

describe('monitor page', () => {
  it('before the first reply reads 0.0% and "--"; a stopped gateway shows 未运行, 已停止 and "-"', async () => {
    const b = new FakeBridge({
      get_system_resources: () => new Promise(() => undefined),
      check_gateway_status: () => ({ running: false, http_ok: false, pid: null, uptime_seconds: null }),
    });
    await mountApp({ route: '/monitor', bridge: b });
    await waitFor(() => expect(screen.getByTestId('mon-running').textContent).toBe('未运行'));
    expect(screen.getByTestId('mon-uptime').textContent).toBe('-');
    expect(screen.getByTestId('mon-cpu').textContent).toContain('0.0%');
    expect(screen.getByTestId('mon-strip').textContent).toBe('Gateway 状态已停止CPU使用率0.0%内存使用--磁盘使用--');
  });

  it('a gateway running 2 h 5 min and the resources are shown', async () => {
    const b = new FakeBridge({
      get_system_resources: () => ({
        cpu_usage: 33.33,
        memory_used_bytes: 1024 ** 3,
        memory_total_bytes: 4 * 1024 ** 3,
        disk_used_bytes: 1536,
        disk_total_bytes: 3072,
      }),
      check_gateway_status: () => ({ running: true, http_ok: true, pid: 3, uptime_seconds: 7500 }),
    });
    await mountApp({ route: '/monitor', bridge: b });
    await waitFor(() => expect(screen.getByTestId('mon-uptime').textContent).toBe('2小时 5分钟'));
    expect(screen.getByTestId('mon-running').textContent).toBe('正常运行');
    await waitFor(() => expect(screen.getByTestId('mon-memory').textContent).toContain('25.0%'));
    expect(screen.getByTestId('mon-memory').textContent).toContain('1 GB / 4 GB');
    expect(screen.getByTestId('mon-disk').textContent).toContain('1.5 KB / 3 KB');
    expect(screen.getByTestId('mon-strip').textContent).toContain('运行中');
  });
});

// A reading every 3 s and a status every 10 s: each renders the parts whose text or gauge it
// changes, never the page, and a reading that shows nothing new renders nothing.
describe('a reading of the monitor page', () => {
  const GB = 1024 ** 3;
  const first: SystemResources = {
    cpu_usage: 12.3,
    memory_used_bytes: GB,
    memory_total_bytes: 4 * GB,
    disk_used_bytes: 10 * GB,
    disk_total_bytes: 100 * GB,
  };
  let renders: ReturnType<typeof watchRenders>;
  beforeEach(() => {
    renders = watchRenders();
  });
  afterEach(() => renders.stop());

  async function mount() {
    let reading = first;
    let status: { running: boolean; http_ok: boolean; pid: number; uptime_seconds: number | null } = {
      running: true,
      http_ok: true,
      pid: 3,
      uptime_seconds: 7500,
    };
    const b = new FakeBridge({ get_system_resources: () => reading, check_gateway_status: () => status });
    await mountApp({ route: '/monitor', bridge: b });
    await waitFor(() => expect(screen.getByTestId('mon-uptime').textContent).toBe('2小时 5分钟'));
    await waitFor(() => expect(screen.getByTestId('mon-cpu').textContent).toContain('12.3%'));
    return {
      read: async (r: Partial<SystemResources>) => {
        reading = { ...first, ...r };
        renders.take();
        await act(() => pollResources());
        return renders.take();
      },
      status: async (s: Partial<typeof status>) => {
        status = { ...status, ...s };
        renders.take();
        await act(() => pollGateway());
        return renders.take();
      },
    };
  }

  it.each<[string, Partial<SystemResources>, string[]]>([
    ['the same reading', {}, []],
    ['memory a few bytes apart', { memory_used_bytes: GB + 17 }, []],
    ['the processor at another figure', { cpu_usage: 40 }, ['Card', 'CpuEntry', 'ProgressBar', 'UsageCard']],
    ['more memory in use', { memory_used_bytes: 2 * GB }, ['Card', 'ProgressBar', 'UsageCard', 'UsedEntry']],
    ['the disk fuller', { disk_used_bytes: 20 * GB }, ['Card', 'ProgressBar', 'UsageCard', 'UsedEntry']],
  ])('%s', async (_, r, parts) => {
    const page = await mount();
    expect(await page.read(r)).toEqual(parts);
  });

  it('shows the new figures where they changed and keeps the others', async () => {
    const page = await mount();
    await page.read({ cpu_usage: 40, memory_used_bytes: 2 * GB });
    expect(screen.getByTestId('mon-cpu').textContent).toContain('40.0%');
    expect(screen.getByTestId('mon-memory').textContent).toContain('50.0%');
    expect(screen.getByTestId('mon-memory').textContent).toContain('2 GB / 4 GB');
    expect(screen.getByTestId('mon-disk').textContent).toContain('10.0%');
    expect(screen.getByTestId('mon-strip').textContent).toBe(
      'Gateway 状态运行中CPU使用率40.0%内存使用2 GB磁盘使用10 GB',
    );
    const gauges = screen.getAllByRole('progressbar').map((g) => g.getAttribute('aria-valuenow'));
    expect(gauges).toEqual(['40', '50', '10']);
  });

  it('a status check renders the uptime only when its text changes, and a stop what it changes', async () => {
    const page = await mount();
    expect(await page.status({ uptime_seconds: 7510 })).toEqual([]);
    expect(await page.status({ uptime_seconds: 7560 })).toEqual(['Card', 'UptimeTile']);
    expect(screen.getByTestId('mon-uptime').textContent).toBe('2小时 6分钟');
    expect(await page.status({ running: false, uptime_seconds: null })).toEqual([
      'Card',
      'Card',
      'GatewayEntry',
      'RunningTile',
      'StatusBadge',
      'UptimeTile',
    ]);
    expect(screen.getByTestId('mon-running').textContent).toBe('未运行');
  });
});
