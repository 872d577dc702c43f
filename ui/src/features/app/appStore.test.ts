import { waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, test } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { seedStores } from '../../test/mountApp';
import { appActions, clockTime, lastDeployLines, MAX_DEPLOY_LOGS, MAX_LOGS, useAppStore } from './appStore';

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

  test('the deploy log keeps the last 500 stamped lines and sends them to the application log once a frame', async () => {
    for (let i = 0; i <= MAX_DEPLOY_LOGS; i++) appActions().addDeployLog(`l${i}`);
    // Nothing is copied or sent per line: the frame's lines arrive together.
    expect(bridge.called('plugin:log.log')).toHaveLength(0);
    await waitFor(() => expect(useAppStore.getState().deployLogs).toHaveLength(MAX_DEPLOY_LOGS));
    const lines = useAppStore.getState().deployLogs;
    expect(lines[0]).toMatch(/^\[.+\] l1$/);
    expect(lines.at(-1)).toMatch(/^\[.+\] l500$/);
    const sent = bridge.called('plugin:log.log');
    expect(sent).toHaveLength(1);
    const records = String(sent[0].args.message).split('\n');
    expect(records).toHaveLength(MAX_DEPLOY_LOGS + 1);
    expect(sent[0].args.level).toBe('info');
    expect(records[0]).toMatch(/^\[deploy\] \[.+\] l0$/);
  });

  test("the back end's lines are shown but not logged again; the page's own are logged", async () => {
    appActions().clearDeployLogs();
    appActions().addDeployLog('from the tool', true);
    appActions().addDeployLog('from the page');
    appActions().addDeployLog('from the tool again', true);
    await waitFor(() => expect(useAppStore.getState().deployLogs).toHaveLength(3));
    const sent = bridge.called('plugin:log.log').map((c) => String(c.args.message));
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatch(/^\[deploy\] \[.+\] from the page$/);
    // A frame of the back end's lines only sends nothing at all.
    for (let i = 0; i < 1000; i++) appActions().addDeployLog(`tool ${i}`, true);
    await waitFor(() => expect(useAppStore.getState().deployLogs.at(-1)).toMatch(/tool 999$/));
    expect(bridge.called('plugin:log.log')).toHaveLength(1);
  });

  test('the last lines of the deploy log include those still waiting for the next frame', () => {
    const cases = [
      { added: 3, asked: 2, expect: ['l1', 'l2'] },
      { added: 2, asked: 5, expect: ['l0', 'l1'] },
      { added: 2, asked: 0, expect: [] },
    ];
    for (const c of cases) {
      appActions().clearDeployLogs();
      for (let i = 0; i < c.added; i++) appActions().addDeployLog(`l${i}`);
      expect(lastDeployLines(c.asked).map((l) => l.replace(/^\[.+?\] /, ''))).toEqual(c.expect);
    }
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

describe('the time in front of a deploy line', () => {
  // One formatter for every line must write what toLocaleTimeString() wrote for each.
  const times = ['2026-12-16T00:00:00', '2026-12-16T09:05:07', '2026-12-16T12:00:59', '2026-12-16T23:59:59.999'];
  for (const t of times)
    test(t, () => {
      const d = new Date(t);
      expect(clockTime(d)).toBe(d.toLocaleTimeString());
    });
});
