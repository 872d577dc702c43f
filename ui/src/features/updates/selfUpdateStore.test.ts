import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { StorageKeys } from '../../shared/storage';
import { resetToasts, useToasts } from '../../shared/toast';
import { FakeBridge } from '../../test/fakeBridge';
import { renderHook, waitFor } from '@testing-library/react';
import { expectConsoleError } from '../../test/consoleGuard';
import { initialSelfUpdate, selfUpdateActions, STEP_PAUSES, useSelfUpdateStore } from './selfUpdateStore';

const remote = {
  Version_number: '1.6.0',
  Version_description: '修复若干问题\n\n提升稳定性',
  Pubdate: '2026-12-01',
  Download_url: 'https://dl.example/site',
  Download_silent_url: 'https://dl.example/pkg/Vostrelk-1.6.0.zip',
  File_size_int: 1000,
  available: 1,
  md5: 'ff',
};

function bridge(extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  return new FakeBridge({
    get_app_version: () => '1.5.2',
    get_platform_key: () => 'darwin-x64',
    get_union_id_cmd: () => 2222,
    generate_pcid: () => 'abcd',
    check_update_vinfo: () => ({ status: 1, data: remote }),
    compare_versions: (a) => (a.a === a.b ? 0 : 1),
    get_temp_dir: () => '/tmp/vk',
    download_update: () => '/tmp/vk/Vostrelk-1.6.0.zip',
    ...extra,
  });
}

const state = () => useSelfUpdateStore.getState();
const toastTexts = () => {
  const { result, unmount } = renderHook(() => useToasts());
  unmount();
  return result.current.map((t) => `${t.kind}:${t.text}`);
};

beforeEach(() => {
  useSelfUpdateStore.setState(initialSelfUpdate());
  resetToasts();
  STEP_PAUSES.verifying = 0;
  STEP_PAUSES.installing = 0;
});
afterEach(() => {
  setBridgeForTests(undefined);
  localStorage.clear();
});

describe('self-update check', () => {
  it('asks the update service with the product key, channel, device and language', async () => {
    const b = bridge();
    setBridgeForTests(b);
    await selfUpdateActions().checkForUpdate(false);
    expect(b.called('check_update_vinfo')[0].args).toEqual({
      s: 'vostrelktool-mac-x64',
      v: '1.5.2',
      a: 701,
      u: 2222,
      p: 'abcd',
      lang: 'zh-Hans',
    });
    expect(state()).toMatchObject({
      upgradePhase: 'prompt',
      remoteVersion: '1.6.0',
      packageUrl: remote.Download_silent_url,
      packageSize: 1000,
      packageMd5: 'ff',
    });
  });

  it.each([
    ['manual', true, 'checking'],
    ['automatic', false, 'skipped'],
  ])('a %s check while skipped: the store goes to %s', async (_, manual, first) => {
    const b = bridge();
    setBridgeForTests(b);
    useSelfUpdateStore.setState({ upgradePhase: 'skipped' });
    const seen: string[] = [];
    useSelfUpdateStore.subscribe((s) => seen.push(s.upgradePhase));
    await selfUpdateActions().checkForUpdate(manual);
    expect(seen[0] ?? 'skipped').toBe(first);
    expect(b.called('check_update_vinfo')).toHaveLength(manual ? 1 : 0);
  });

  it('"vostrelk_auto_update" "0" asks nothing of the update service but learns the local version', async () => {
    localStorage.setItem(StorageKeys.autoUpdate, '0');
    const b = bridge();
    setBridgeForTests(b);
    await selfUpdateActions().checkForUpdate(false);
    expect(b.called('check_update_vinfo')).toHaveLength(0);
    expect(state()).toMatchObject({ upgradePhase: 'idle', hasUpdate: false, localVersion: '1.5.2' });
    await selfUpdateActions().checkForUpdate(true);
    expect(b.called('check_update_vinfo')).toHaveLength(1);
  });

  it.each([
    ['the same version', { check_update_vinfo: () => ({ status: 1, data: { ...remote, Version_number: '1.5.2' } }) }],
    ['status 0', { check_update_vinfo: () => ({ status: 0, data: remote }) }],
    ['no data', { check_update_vinfo: () => ({ status: 1, data: null }) }],
  ])('%s counts as up to date; only a manual check says so', async (_, extra) => {
    setBridgeForTests(bridge(extra));
    await selfUpdateActions().checkForUpdate(false);
    expect(toastTexts()).toEqual([]);
    await selfUpdateActions().checkForUpdate(true);
    expect(state()).toMatchObject({ upgradePhase: 'idle', hasUpdate: false });
    expect(toastTexts()).toEqual(['success:当前已是最新版本']);
  });

  it.each([
    ['an unknown platform', { get_platform_key: () => 'linux-x64' }, 'info:当前平台暂不支持自动更新'],
    ['a failing service', { check_update_vinfo: () => Promise.reject('NETWORK') }, 'error:检查更新失败，请稍后重试'],
  ])('%s shows a toast on a manual check only', async (_, extra, text) => {
    expectConsoleError('[upgrade] check failed: NETWORK');
    setBridgeForTests(bridge(extra));
    await selfUpdateActions().checkForUpdate(false);
    expect(toastTexts()).toEqual([]);
    await selfUpdateActions().checkForUpdate(true);
    expect(toastTexts()).toEqual([text]);
    expect(state().upgradePhase).toBe('idle');
  });

  it('a skipped version is not offered automatically, a manual check offers it', async () => {
    localStorage.setItem(StorageKeys.skippedVersion, '1.6.0');
    setBridgeForTests(bridge());
    await selfUpdateActions().checkForUpdate(false);
    expect(state()).toMatchObject({ upgradePhase: 'idle', hasUpdate: false });
    await selfUpdateActions().checkForUpdate(true);
    expect(state().upgradePhase).toBe('prompt');
  });

  it('an optional update found automatically stays known without a prompt', async () => {
    setBridgeForTests(bridge({ check_update_vinfo: () => ({ status: 1, data: { ...remote, available: 0 } }) }));
    await selfUpdateActions().checkForUpdate(false);
    expect(state()).toMatchObject({ upgradePhase: 'idle', hasUpdate: true });
    selfUpdateActions().promptUpgrade();
    expect(state().upgradePhase).toBe('prompt');
  });

  it.each([
    ['an optional update', 1, 'prompt', []],
    ['no newer version', 0, 'idle', ['success:当前已是最新版本']],
  ])('the tray check during the automatic one is answered after it: %s', async (_, newer, phase, toasts) => {
    let answer: (v: unknown) => void = () => undefined;
    const data = { ...remote, available: 0, Version_number: newer ? '1.6.0' : '1.5.2' };
    const b = bridge({
      check_update_vinfo: () =>
        b.called('check_update_vinfo').length === 1 ? new Promise((r) => (answer = r)) : { status: 1, data },
    });
    setBridgeForTests(b);
    const automatic = selfUpdateActions().checkForUpdate(false);
    await vi.waitFor(() => expect(b.called('check_update_vinfo')).toHaveLength(1));
    await selfUpdateActions().checkForUpdate(true);
    answer({ status: 1, data });
    await automatic;
    expect(b.called('check_update_vinfo')).toHaveLength(2);
    expect(state().upgradePhase).toBe(phase);
    expect(toastTexts()).toEqual(toasts);
  });

  it('a second manual check while one runs asks nothing more', async () => {
    const b = bridge();
    setBridgeForTests(b);
    await Promise.all([selfUpdateActions().checkForUpdate(true), selfUpdateActions().checkForUpdate(true)]);
    expect(b.called('check_update_vinfo')).toHaveLength(1);
  });

  it('skipping the version stores it and reports the skip', async () => {
    const b = bridge();
    setBridgeForTests(b);
    await selfUpdateActions().checkForUpdate(true);
    selfUpdateActions().skipVersion();
    expect(localStorage.getItem(StorageKeys.skippedVersion)).toBe('1.6.0');
    expect(state().upgradePhase).toBe('skipped');
    await waitFor(() => expect(b.called('send_event_report').map((c) => c.args.m)).toContain(172));
  });
});

describe('self-update run', () => {
  it('downloads to the temporary folder and hands the package to the installer', async () => {
    const b = bridge();
    setBridgeForTests(b);
    await selfUpdateActions().checkForUpdate(true);
    const seen: string[] = [];
    useSelfUpdateStore.subscribe((s, p) => s.upgradePhase !== p.upgradePhase && seen.push(s.upgradePhase));
    await selfUpdateActions().startUpgrade();
    expect(seen).toEqual(['downloading', 'verifying', 'installing']);
    expect(b.called('download_update')[0].args).toEqual({
      url: remote.Download_silent_url,
      savePath: '/tmp/vk/Vostrelk-1.6.0.zip',
      expectedMd5: 'ff',
    });
    expect(b.called('install_update')[0].args).toEqual({ filePath: '/tmp/vk/Vostrelk-1.6.0.zip' });
    expect(b.listenerCount('update-progress')).toBe(0);
  });

  it.each([
    ['HASH_MISMATCH', '安装包校验失败，文件可能已损坏，请重新下载'],
    ['INSTALL_FAILED:TCC_PROTECTED', '当前目录受 macOS 安全保护，无法完成升级。请将应用移至「应用程序」文件夹后重试'],
    ['something else', '未知错误'],
  ])('an install failing with %s shows its text', async (code, text) => {
    setBridgeForTests(bridge({ install_update: () => Promise.reject(code) }));
    await selfUpdateActions().checkForUpdate(true);
    await selfUpdateActions().startUpgrade();
    expect(state()).toMatchObject({ upgradePhase: 'error', errorMessage: text });
  });

  it('重试 after a cut download downloads again instead of asking again', async () => {
    let calls = 0;
    const b = bridge({
      download_update: () =>
        ++calls === 1
          ? Promise.reject('transfer closed with 1000 bytes remaining to read')
          : '/tmp/vk/Vostrelk-1.6.0.zip',
    });
    setBridgeForTests(b);
    await selfUpdateActions().checkForUpdate(true);
    await selfUpdateActions().startUpgrade();
    expect(state().upgradePhase).toBe('error');
    const seen: string[] = [];
    useSelfUpdateStore.subscribe((s, p) => s.upgradePhase !== p.upgradePhase && seen.push(s.upgradePhase));
    selfUpdateActions().retryUpgrade();
    await vi.waitFor(() => expect(b.called('install_update')).toHaveLength(1));
    expect(seen).not.toContain('prompt');
    expect(b.called('download_update')).toHaveLength(2);
  });

  it('an empty package address fails before any download', async () => {
    const b = bridge({ check_update_vinfo: () => ({ status: 1, data: { ...remote, Download_silent_url: '' } }) });
    setBridgeForTests(b);
    await selfUpdateActions().checkForUpdate(true);
    await selfUpdateActions().startUpgrade();
    expect(state()).toMatchObject({ upgradePhase: 'error', errorMessage: '安装包地址为空，请前往官网下载' });
    expect(b.called('download_update')).toHaveLength(0);
  });

  it('a cancelled download returns to the prompt, not to an error', async () => {
    let fail: (e: unknown) => void = () => undefined;
    const b = bridge({
      download_update: () => new Promise((_, reject) => (fail = reject)),
      cancel_download: () => {
        setTimeout(() => fail('USER_CANCELLED'), 0);
        return null;
      },
    });
    setBridgeForTests(b);
    await selfUpdateActions().checkForUpdate(true);
    const run = selfUpdateActions().startUpgrade();
    await vi.waitFor(() => expect(b.called('download_update')).toHaveLength(1));
    await selfUpdateActions().cancelUpgrade();
    await run;
    expect(state()).toMatchObject({ upgradePhase: 'prompt', downloadProgress: 0 });
    expect(b.called('install_update')).toHaveLength(0);
  });

  it('a cancelled download that answers after the next one started leaves the next one running', async () => {
    const fails: Array<(e: unknown) => void> = [];
    const b = bridge({
      download_update: () => new Promise((_, reject) => fails.push(reject)),
      cancel_download: () => null,
    });
    setBridgeForTests(b);
    await selfUpdateActions().checkForUpdate(true);
    const first = selfUpdateActions().startUpgrade();
    await vi.waitFor(() => expect(b.called('download_update')).toHaveLength(1));
    await selfUpdateActions().cancelUpgrade();
    void selfUpdateActions().startUpgrade();
    await vi.waitFor(() => expect(b.called('download_update')).toHaveLength(2));
    fails[0]('USER_CANCELLED');
    await first;
    expect(state()).toMatchObject({ upgradePhase: 'downloading', errorMessage: '' });
    fails[1]('USER_CANCELLED');
  });
});
