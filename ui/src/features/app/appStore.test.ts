import { beforeEach, describe, expect, test } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { seedStores } from '../../test/mountApp';
import { appActions, MAX_DEPLOY_LOGS, MAX_LOGS, useAppStore } from './appStore';

describe('application store', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge();
    setBridgeForTests(bridge);
    seedStores();
  });

  test('the user log keeps the newest 1,000 entries, newest first, and drops sign-in chatter', () => {
    for (let i = 0; i <= MAX_LOGS; i++) appActions().addLog({ level: 'info', message: `m${i}` });
    appActions().addLog({ level: 'info', message: '已打开登录窗口' });
    const logs = useAppStore.getState().logs;
    expect(logs).toHaveLength(MAX_LOGS);
    expect(logs[0].message).toBe(`m${MAX_LOGS}`);
    expect(logs.at(-1)!.message).toBe('m1');
    expect(logs[0].id).toMatch(/^\d+-[0-9a-z]{7}$/);
  });

  test('the deploy log keeps the last 500 stamped lines and echoes each to the application log', () => {
    for (let i = 0; i <= MAX_DEPLOY_LOGS; i++) appActions().addDeployLog(`l${i}`);
    const lines = useAppStore.getState().deployLogs;
    expect(lines).toHaveLength(MAX_DEPLOY_LOGS);
    expect(lines[0]).toMatch(/^\[.+\] l1$/);
    expect(bridge.called('plugin:log.log')[0].args).toMatchObject({
      level: 'info',
      message: expect.stringMatching(/^\[deploy\] \[.+\] l0$/),
    });
  });

  test('partial updates keep the other members', () => {
    appActions().updateVostrelkConfig({ gatewayPort: 18790 });
    appActions().setDependency('node', {
      installed: true,
      version: 'v24',
      meets_requirement: true,
      system_available: false,
    });
    appActions().setDependency('vostrelk', {
      installed: false,
      version: null,
      meets_requirement: false,
      system_available: false,
    });
    const s = useAppStore.getState();
    expect(s.vostrelkConfig).toMatchObject({
      gatewayPort: 18790,
      authChoice: 'skip',
      workspacePath: '~/.vostrelk/workspace',
      installDaemon: true,
    });
    expect(Object.keys(s.dependencies)).toEqual(['node', 'vostrelk']);
  });
});
