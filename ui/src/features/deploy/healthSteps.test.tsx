import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, test, vi } from 'vitest';
import { invokeWithTimeout, setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';
import { useAppStore } from '../app/appStore';
import { useDeployStore } from './deployStore';
import { skipConfig } from './configStep';
import { wizardBridge } from './wizardBridge.fixture';

const atStep4 = {
  runStatus: 'running' as const,
  currentStep: 4,
  stepStatus: ['success', 'success', 'success', 'running', 'pending', 'pending'] as (
    'success' | 'running' | 'pending'
  )[],
  startedAt: Date.now(),
};

async function skipToHealth(b: FakeBridge, gatewayPort = 18789) {
  await mountApp({
    route: '/deploy',
    bridge: b,
    deploy: atStep4,
    app: { vostrelkConfig: { ...useAppStore.getState().vostrelkConfig, gatewayPort } },
  });
  await act(async () => {
    void skipConfig();
  });
}

const logs = () => useAppStore.getState().deployLogs.join('\n');

describe('health check and completion', () => {
  test('a running gateway is restarted, the doctor fix can be switched off, and the success view shows the chosen port', async () => {
    const b = wizardBridge()
      .on('is_skip_doctor_fix', () => true)
      .on('check_gateway_status', () => ({ running: true, http_ok: true, port: 18790, pid: 7 }))
      .on('run_doctor', () => [{ check: 'config', status: 'pass', message: '' }]);
    await skipToHealth(b, 18790);
    const view = await screen.findByTestId('deploy-success');
    expect(b.called('update_gateway_port')[0].args).toEqual({ port: 18790 });
    expect(b.called('run_doctor_fix')).toHaveLength(0);
    expect(b.called('restart_gateway')).toHaveLength(1);
    expect(b.called('start_gateway')).toHaveLength(0);
    // Deploy lines reach the list once a frame.
    await waitFor(() => expect(logs()).toContain('⏭️ --skip-doctor-fix 已启用'));
    expect(view.textContent).toContain('http://127.0.0.1:18790/');
    expect(view.textContent).toContain('网关正在运行');
    expect(within(view).getByRole('heading').textContent).toBe('🎉 Vostrelk 已成功部署！');
    // Step 4 was skipped, so the view offers to configure a model.
    expect(within(view).getByRole('button', { name: '配置AI模型' })).toBeTruthy();
    expect(b.called('setup_shell_integration')[0].args).toEqual({ enable: true });
    expect(useDeployStore.getState().overall).toBe(100);
    expect(useAppStore.getState().systemStatus.isRunning).toBe(true);
  });

  test('a gateway that fails to start and a failing doctor still complete, without the running line', async () => {
    const b = wizardBridge()
      .on('check_gateway_status', () => ({ running: false, http_ok: false, port: 18789, pid: null }))
      .on('start_gateway', () => {
        throw 'Gateway start failed: service not running, check logs or run vostrelk doctor';
      })
      .on('run_doctor', () => {
        throw 'doctor crashed';
      })
      .on('setup_shell_integration', () => {
        throw 'no shell';
      });
    await skipToHealth(b);
    const view = await screen.findByTestId('deploy-success');
    expect(view.textContent).not.toContain('网关正在运行');
    expect(useDeployStore.getState().doctor).toEqual([
      {
        check: 'vostrelk doctor',
        status: 'warn',
        message: expect.stringMatching(/^未能执行 \(\d+\.\ds\): doctor crashed$/),
      },
    ]);
    expect(b.called('run_doctor_fix')).toHaveLength(1);
    expect(useAppStore.getState().logs.map((l) => l.message)).toContain('添加失败，可稍后在主页手动操作');
  });

  const startFailed = 'Gateway start failed: service not running, check logs or run vostrelk doctor';
  test.each([
    ['never answers', null, startFailed, null],
    // Started without an error and listening, but no HTTP answer: not a gateway anyone can use.
    ['listens without answering', null, null, null],
    [
      'finds its port taken',
      { pid: 4242, name: 'python3' },
      'port 18789 is held by another program: python3 (PID 4242)',
      '端口 18789 已被其他程序占用：python3 (PID 4242)，可在控制台的「配置管理」中更换端口',
    ],
  ])(
    'a gateway that %s: the view says the tool is installed and the gateway did not start',
    async (_n, holder, error, taken) => {
      const b = wizardBridge()
        .on('check_gateway_status', () => ({
          running: error === null,
          http_ok: false,
          port: 18789,
          pid: null,
          port_taken_by: holder,
        }))
        .on('start_gateway', () => {
          throw error;
        })
        .on('restart_gateway', () => 'restarted');
      await skipToHealth(b);
      const view = await screen.findByTestId('deploy-success');
      expect(view.textContent).not.toContain('🎉 Vostrelk 已成功部署！');
      expect(within(view).getByRole('heading').textContent).toBe('Vostrelk 已安装，但网关未能启动');
      // One hint, the one that helps: with the port held, starting again would do nothing.
      expect(screen.queryByTestId('success-start-hint')?.textContent ?? null).toBe(
        taken ? null : '请打开控制台，在首页点击「启动服务」',
      );
      expect(screen.queryByTestId('success-port-taken')?.textContent ?? null).toBe(taken);
      expect(within(view).getByRole('button', { name: '打开控制台' })).toBeTruthy();
      // The health step shows that it failed, the log says so, and nothing claims a running gateway.
      const s = useDeployStore.getState();
      expect(s.stepStatus[4]).toBe('failed');
      expect(s.overall).toBeLessThan(100);
      const logs = useAppStore.getState().logs.map((l) => l.message);
      expect(logs).toContain('健康检查未通过：网关未能启动');
      expect(logs).not.toContain('🎉 Vostrelk 部署全部完成！');
      expect(logs).not.toContain('健康检查完成');
      expect(useAppStore.getState().systemStatus.isRunning).toBe(false);
    },
  );

  test('skipping while the checks run completes exactly once', async () => {
    let release: (v: unknown) => void = () => undefined;
    const b = wizardBridge().on('run_doctor_fix', () => new Promise((r) => (release = r)));
    await skipToHealth(b);
    fireEvent.click(await screen.findByRole('button', { name: '跳过' }));
    await screen.findByTestId('deploy-success');
    // Nobody asked the gateway: the step is not ticked and the console is not told that it runs.
    expect(useDeployStore.getState().stepStatus[4]).toBe('skipped');
    expect(screen.getAllByRole('listitem').find((li) => li.textContent?.includes('健康检查'))?.dataset.status).toBe(
      'skipped',
    );
    expect(useAppStore.getState().systemStatus.isRunning).toBe(false);
    await act(async () => release(true));
    await waitFor(() => expect(b.called('run_doctor')).toHaveLength(1));
    await act(() => new Promise((r) => setTimeout(r, 700)));
    expect(b.called('setup_shell_integration')).toHaveLength(1);
  });

  test('a command slower than its front-end limit rejects with the command name and the limit', async () => {
    vi.useFakeTimers();
    try {
      const b = new FakeBridge({ run_doctor: () => new Promise(() => undefined) });
      setBridgeForTests(b);
      const p = invokeWithTimeout('run_doctor', {}, 45_000);
      const check = expect(p).rejects.toThrow('run_doctor 前端超时 (45s)');
      const coded = expect(p).rejects.toMatchObject({ code: 'FRONTEND_TIMEOUT' });
      await vi.advanceTimersByTimeAsync(45_000);
      await check;
      await coded;
    } finally {
      vi.useRealTimers();
    }
  });
});
