import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';
import { resetPopupRunForTests } from '../popup/popupService';
import { initialCliUpgrade, useCliUpgradeStore } from './cliUpgradeStore';
import { initialSelfUpdate, useSelfUpdateStore } from './selfUpdateStore';

const tool = {
  name: 'vostrelk',
  current_version: '1.0.0',
  target_version: '1.1.0',
  download_url: 'https://cdn.example/v.tar.zst',
  size: 0,
  sha256: '',
};

beforeEach(() => {
  useCliUpgradeStore.setState(initialCliUpgrade());
  useSelfUpdateStore.setState(initialSelfUpdate());
});

describe('tool upgrade dialog', () => {
  it.each([
    ['prompt', {}, ['组件更新可用', '发现新版本，更新大小约 2.0 MB', '1.0.0 → 1.1.0', '稍后再说', '立即更新']],
    ['downloading', { downloadProgress: 42.4, downloadSpeed: 2048 }, ['正在下载更新...', '42% · 2.0 MB/s', '取消下载']],
    ['installing', { npmInstalling: true }, ['正在安装更新...', '切换到高速通道', '取消升级']],
    [
      'installing',
      { npmInstalling: true, components: [{ ...tool, download_url: '' }] },
      ['正在安装更新...', '取消升级'],
      ['切换到高速通道'],
    ],
    ['installing', { npmInstalling: false }, ['正在安装更新...'], ['切换到高速通道', '取消升级']],
    [
      'installing',
      {
        npmInstalling: true,
        stages: {
          step: null,
          tiers: [
            {
              tier: 'snapshot',
              stage: 'downloading',
              outcome: 'failed',
              percent: 0,
              count: 0,
              current: null,
              cause: null,
            },
            { tier: 'npm', stage: 'installing', outcome: 'running', percent: 0, count: 3, current: null, cause: null },
          ],
        },
      },
      ['正在安装更新...', '取消升级'],
      ['切换到高速通道'],
    ],
    ['success', {}, ['更新完成', 'v1.1.0', '完成']],
    ['error', { errorMessage: 'npm exited 1' }, ['更新失败', 'npm exited 1', '关闭', '重试']],
  ] as [string, object, string[], string[]?][])('in %s shows its texts', async (phase, extra, texts, absent = []) => {
    await mountApp();
    act(() =>
      useCliUpgradeStore.setState({
        hasUpdate: true,
        components: [tool],
        totalDownloadSize: 2 * 1024 * 1024,
        phase: phase as never,
        ...extra,
      }),
    );
    const dialog = screen.getByTestId('cli-upgrade-dialog');
    for (const text of texts) expect(dialog.textContent).toContain(text);
    for (const text of absent) expect(dialog.textContent).not.toContain(text);
  });

  it('while installing shows the step and the stage of each tier; after a failure, what was tried', async () => {
    await mountApp();
    const tiers = [
      { tier: 'snapshot', stage: 'downloading', outcome: 'failed', percent: 100, count: 0, current: null, cause: null },
      { tier: 'npm', stage: 'installing', outcome: 'running', percent: 0, count: 7, current: 'ws', cause: null },
    ] as const;
    const step = {
      line: '正在通过 npm 升级 Vostrelk 到 1.1.0...',
      i18n_key: 'cli_upgrade.npm_upgrade_vostrelk',
      i18n_params: { version: '1.1.0' },
    };
    act(() =>
      useCliUpgradeStore.setState({
        hasUpdate: true,
        components: [tool],
        phase: 'installing',
        stages: { step, tiers: [...tiers] },
      }),
    );
    const list = () => screen.getByTestId('cli-upgrade-tiers').textContent;
    expect(list()).toContain('正在通过 npm 升级 Vostrelk 到 1.1.0...');
    expect(list()).toContain('CDN 快照：未成功');
    expect(list()).not.toContain('正在下载依赖');
    expect(list()).toContain('npm 安装：已安装 7 个 · ws');
    act(() =>
      useCliUpgradeStore.setState({
        phase: 'error',
        errorMessage: 'Vostrelk 升级失败：先尝试 CDN 快照（…），再尝试 npm（…），均未成功',
        stages: { step, tiers: [tiers[0], { ...tiers[1], outcome: 'failed' }] },
      }),
    );
    expect(list()).toContain('已尝试的升级方式');
    expect(list()).toContain('npm 安装：未成功');
    expect(list()).not.toContain('已安装');
    expect(list()).not.toContain('正在通过 npm 升级');
  });

  it('success closes on a button reading 完成, not on the upgrade log line of the same key', async () => {
    await mountApp();
    act(() => useCliUpgradeStore.setState({ hasUpdate: true, components: [tool], phase: 'success' }));
    fireEvent.click(screen.getByRole('button', { name: '完成' }));
    expect(screen.queryByTestId('cli-upgrade-dialog')).toBeNull();
  });

  it('later keeps the update available and the dialog closes', async () => {
    await mountApp();
    act(() => useCliUpgradeStore.setState({ hasUpdate: true, components: [tool], phase: 'prompt' }));
    fireEvent.click(screen.getByText('稍后再说'));
    expect(useCliUpgradeStore.getState().phase).toBe('available');
    expect(screen.queryByTestId('cli-upgrade-dialog')).toBeNull();
  });
});

describe('self-update dialog', () => {
  const known = { hasUpdate: true, localVersion: '1.5.2', remoteVersion: '1.6.0' };

  it('the prompt lists the non-empty lines of the release notes', async () => {
    await mountApp();
    act(() => useSelfUpdateStore.setState({ ...known, upgradePhase: 'prompt', releaseNotes: '修复问题\n\n  \n提速' }));
    const dialog = screen.getByTestId('self-update-dialog');
    expect(dialog.textContent).toContain('Vostrelk部署助手 v1.6.0 现已发布');
    expect(dialog.textContent).toContain('v1.5.2 → v1.6.0');
    expect([...dialog.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['修复问题', '提速']);
  });

  it('the download shows bytes, percentage and speed', async () => {
    await mountApp();
    act(() =>
      useSelfUpdateStore.setState({
        ...known,
        upgradePhase: 'downloading',
        downloadProgress: 50,
        downloadedBytes: 5 * 1024 * 1024,
        totalBytes: 10 * 1024 * 1024,
        downloadSpeed: 1536,
      }),
    );
    expect(screen.getByTestId('self-update-dialog').textContent).toContain('5.0 MB / 10.0 MB  50% · 1.5 MB/s');
  });

  it('an error offers the website and opens it', async () => {
    const b = new FakeBridge();
    await mountApp({ bridge: b });
    act(() => useSelfUpdateStore.setState({ ...known, upgradePhase: 'error', errorMessage: '' }));
    expect(screen.getByTestId('self-update-dialog').textContent).toContain('未知错误');
    fireEvent.click(screen.getByText('前往官网下载'));
    await waitFor(() => expect(b.called('plugin:shell.open')).toHaveLength(1));
  });

  it('the tray item runs a manual check that opens the prompt', async () => {
    const b = new FakeBridge({
      get_app_version: () => '1.5.2',
      get_platform_key: () => 'darwin-x64',
      check_update_vinfo: () => ({
        status: 1,
        data: { Version_number: '1.6.0', Version_description: '', Pubdate: '', available: 0, Download_silent_url: 'x' },
      }),
      compare_versions: () => 1,
    });
    await mountApp({ bridge: b });
    act(() => useSelfUpdateStore.setState({ upgradePhase: 'skipped' }));
    await waitFor(() => expect(b.listenerCount('tray-check-update')).toBe(1));
    await act(() => b.emit('tray-check-update'));
    await waitFor(() => expect(screen.getByTestId('self-update-dialog').textContent).toContain('发现新版本'));
  });
});

describe('what a ready device starts', () => {
  beforeEach(() => resetPopupRunForTests());

  it.each([
    ['dialog:login', '/', 1],
    ['/settings', '/settings', 0],
  ])('a popup click into the application with %s', async (target, path, signIns) => {
    const b = new FakeBridge({ open_login_window: () => null });
    const { router } = await mountApp({ bridge: b, app: { appStateMachine: 'DEVICE_READY' } });
    await waitFor(() => expect(b.listenerCount('popup-clicked')).toBe(1));
    await act(() => b.emit('popup-clicked', { action: 'app_route', target }));
    await waitFor(() => expect(b.called('plugin:window.set_focus')).toHaveLength(1));
    expect(b.called('open_login_window')).toHaveLength(signIns);
    expect(router.state.location.pathname).toBe(path);
  });
});

describe('an upgrade cut off and undone at this start', () => {
  it.each([
    [true, true],
    [false, false],
  ])('the back end restored the earlier tool: %s; the user is told: %s', async (restored, told) => {
    const { bridge } = await mountApp({ bridge: new FakeBridge({ take_restored_upgrade: () => restored }) });
    await waitFor(() => expect(bridge.called('take_restored_upgrade').length).toBeGreaterThan(0));
    if (!told) {
      expect(screen.queryByTestId('restored-upgrade')).toBeNull();
      return;
    }
    const dialog = await screen.findByTestId('restored-upgrade');
    expect(dialog.textContent).toContain('升级未完成');
    expect(dialog.textContent).toContain('上次升级 Vostrelk 时被中断，已恢复为升级前的版本');
    fireEvent.click(screen.getByRole('button', { name: '知道了' }));
    expect(screen.queryByTestId('restored-upgrade')).toBeNull();
  });
});
