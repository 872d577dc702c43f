import { screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';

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
