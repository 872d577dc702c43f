import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { StorageKeys } from '../../shared/storage';
import { FakeBridge } from '../../test/fakeBridge';
import { cliUpgradeActions, initialCliUpgrade, useCliUpgradeStore } from './cliUpgradeStore';
import type { ComponentUpdate } from './updateRules';

const node: ComponentUpdate = {
  name: 'node',
  current_version: '22.0.0',
  target_version: '24.2.0',
  download_url: 'https://cdn.example/node/node-v24.2.0-darwin-x64.tar.zst',
  size: 30_000_000,
  sha256: 'abc',
};
const tool: ComponentUpdate = {
  name: 'vostrelk',
  current_version: '1.0.0',
  target_version: '1.1.0',
  download_url: 'https://cdn.example/vostrelk-1.1.0.tar.zst',
  size: 0,
  sha256: '',
};
const check = { has_update: true, components: [node, tool], total_download_size: 30_000_000 };

function bridge(extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  return new FakeBridge({
    is_vostrelk_deployed: () => true,
    fetch_cdn_manifest: () => '{"node":{"version":"24.2.0"}}',
    check_cli_update: () => check,
    get_install_path: () => '/home/u/revirizirer',
    download_to_file: (a) => ({ success: true, verified: true, path: a.destPath }),
    select_best_deploy_source: () => ({ url: 'https://mirror.example/npm', speedKbps: 5000 }),
    test_network_speed: () => ({ reachable: true, speed_kbps: 800 }),
    install_cli_upgrade_tiered: () => ({ success: true, updated_components: ['node', 'vostrelk'], error: null }),
    ...extra,
  });
}

// Every phase the store passes through, in order.
function phases(): string[] {
  const seen: string[] = [];
  useCliUpgradeStore.subscribe((s, p) => {
    if (s.phase !== p.phase) seen.push(s.phase);
  });
  return seen;
}

async function available(b: FakeBridge) {
  setBridgeForTests(b);
  await cliUpgradeActions().checkForUpdate();
  expect(useCliUpgradeStore.getState().phase).toBe('available');
}

beforeEach(() => {
  useCliUpgradeStore.setState(initialCliUpgrade());
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});
afterEach(() => {
  setBridgeForTests(undefined);
  localStorage.clear();
});

describe('tool upgrade check', () => {
  it('a tool that is not deployed is not checked', async () => {
    const b = bridge({ is_vostrelk_deployed: () => false });
    setBridgeForTests(b);
    await cliUpgradeActions().checkForUpdate();
    expect(useCliUpgradeStore.getState()).toMatchObject({ phase: 'idle', hasUpdate: false });
    expect(b.called('check_cli_update')).toHaveLength(0);
  });

  it('an update makes the store available with the manifest kept for the install', async () => {
    await available(bridge());
    expect(useCliUpgradeStore.getState()).toMatchObject({
      hasUpdate: true,
      totalDownloadSize: 30_000_000,
      manifestJson: '{"node":{"version":"24.2.0"}}',
    });
  });

  it('a failing check leaves no update behind', async () => {
    setBridgeForTests(bridge({ check_cli_update: () => Promise.reject('manifest broken') }));
    await cliUpgradeActions().checkForUpdate();
    expect(useCliUpgradeStore.getState()).toMatchObject({ phase: 'idle', hasUpdate: false });
  });

  it.each([
    ['no answer', null],
    ['a text', 'yes'],
    ['no has_update', { components: [node], total_download_size: 1 }],
    ['has_update of another type', { has_update: 'true', components: [node], total_download_size: 1 }],
    ['an update without components', { has_update: true, components: null, total_download_size: 1 }],
    ['a component without its address', { has_update: true, components: [{ name: 'node' }], total_download_size: 1 }],
    ['an update without its size', { has_update: true, components: [node] }],
  ])('a check answered with %s is no update and throws nothing', async (_, answer) => {
    const logged = vi.spyOn(console, 'info');
    setBridgeForTests(bridge({ check_cli_update: () => answer }));
    await cliUpgradeActions().checkForUpdate();
    expect(useCliUpgradeStore.getState()).toMatchObject({ phase: 'idle', hasUpdate: false, components: [] });
    expect(logged.mock.calls.flat().join('\n')).not.toContain('check failed');
  });

  it('revalidate answered with no reply keeps the known update', async () => {
    const b = bridge();
    await available(b);
    b.on('check_cli_update', () => null);
    await cliUpgradeActions().revalidate();
    expect(useCliUpgradeStore.getState()).toMatchObject({
      phase: 'available',
      hasUpdate: true,
      components: [node, tool],
    });
  });

  it('revalidate without an update returns to the initial values', async () => {
    const b = bridge();
    await available(b);
    b.on('check_cli_update', () => ({ has_update: false, components: [], total_download_size: 0 }));
    await cliUpgradeActions().revalidate();
    expect(useCliUpgradeStore.getState()).toMatchObject(initialCliUpgrade());
  });
});

describe('tool upgrade run', () => {
  it('downloads only node, named by its .zst archive, and installs through the tiers', async () => {
    const b = bridge();
    await available(b);
    const seen = phases();
    cliUpgradeActions().showPrompt();
    await cliUpgradeActions().startUpgrade();
    expect(seen).toEqual(['prompt', 'downloading', 'installing', 'success']);
    const dl = b.called('download_to_file');
    expect(dl).toHaveLength(1);
    expect(dl[0].args).toMatchObject({ destPath: '/home/u/revirizirer/downloads/node-24.2.0.tar.zst', step: 10 });
    expect(b.called('install_cli_upgrade_tiered')[0].args).toMatchObject({
      nodeArchive: '/home/u/revirizirer/downloads/node-24.2.0.tar.zst',
      targetNodeVersion: '24.2.0',
      registry: 'https://mirror.example/npm',
      useCdnSnapshot: false,
      isMember: true,
      snapshotArchive: null,
    });
    cliUpgradeActions().dismiss();
    expect(useCliUpgradeStore.getState()).toMatchObject({ phase: 'idle', hasUpdate: false, components: [] });
  });

  it('without npm candidates the registry is null and a reachable snapshot is used', async () => {
    localStorage.setItem(
      StorageKeys.remoteConfigCache,
      JSON.stringify({
        data: { deploy: { sources: { npm: [{ url: 'https://cdn.rivoxen.example/npm', eventId: 7 }] } } },
        fetchedAt: Date.now(),
      }),
    );
    const b = bridge();
    await available(b);
    await cliUpgradeActions().startUpgrade();
    expect(b.called('select_best_deploy_source')).toHaveLength(0);
    expect(b.called('install_cli_upgrade_tiered')[0].args).toMatchObject({ registry: null, useCdnSnapshot: true });
  });

  it('a cancel during the download returns to "available" once, though the download also fails', async () => {
    let failDownload: (e: unknown) => void = () => undefined;
    const b = bridge({
      download_to_file: () => new Promise((_, reject) => (failDownload = reject)),
      cancel_file_download: () => {
        setTimeout(() => failDownload('cancelled'), 0);
        return null;
      },
    });
    await available(b);
    const seen = phases();
    const run = cliUpgradeActions().startUpgrade();
    await new Promise((r) => setTimeout(r, 0));
    await cliUpgradeActions().cancelDownload();
    await run;
    expect(seen).toEqual(['downloading', 'available']);
    expect(b.called('install_cli_upgrade_tiered')).toHaveLength(0);
  });

  it.each([
    ['a cancelled install', { success: false, updated_components: [], error: '用户取消了安装' }, 'available', ''],
    ['a failed install', { success: false, updated_components: [], error: 'npm exited 1' }, 'error', 'npm exited 1'],
    ['a failure without text', { success: false, updated_components: [], error: null }, 'error', '升级失败'],
  ])('%s ends in %s', async (_, result, phase, message) => {
    await available(bridge({ install_cli_upgrade_tiered: () => result }));
    await cliUpgradeActions().startUpgrade();
    expect(useCliUpgradeStore.getState()).toMatchObject({ phase, errorMessage: message, npmInstalling: false });
  });

  it('a bad node archive names its component in the error', async () => {
    await available(bridge({ download_to_file: () => ({ success: true, verified: false, path: '' }) }));
    await cliUpgradeActions().startUpgrade();
    expect(useCliUpgradeStore.getState().errorMessage).toBe('下载 node 失败或校验不通过 (组件: node)');
    cliUpgradeActions().retry();
    expect(useCliUpgradeStore.getState()).toMatchObject({ phase: 'prompt', errorMessage: '' });
  });

  it('the fast channel is offered only while npm installs, and switching asks for the snapshot', async () => {
    let finish: (v: unknown) => void = () => undefined;
    const b = bridge({
      select_best_deploy_source: () => ({ url: 'https://mirror.example/npm', speedKbps: 100 }),
      test_network_speed: () => ({ reachable: true, speed_kbps: 150 }),
      install_cli_upgrade_tiered: () => new Promise((r) => (finish = r)),
    });
    await available(b);
    const run = cliUpgradeActions().startUpgrade();
    await vi.waitFor(() => expect(useCliUpgradeStore.getState().npmInstalling).toBe(true));
    await cliUpgradeActions().switchToSnapshot();
    expect(b.calls.map((c) => c.cmd).filter((c) => c.includes('snapshot') || c.includes('npm_install'))).toEqual([
      'request_upgrade_snapshot_switch',
      'cancel_npm_install',
    ]);
    finish({ success: true, updated_components: ['vostrelk'], error: null });
    await run;
    expect(useCliUpgradeStore.getState().phase).toBe('success');
  });
});
