import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { StorageKeys } from '../../shared/storage';
import { expectConsoleError } from '../../test/consoleGuard';
import { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';
import { initialSelfUpdate, useSelfUpdateStore } from '../updates/selfUpdateStore';
import { initialSettings, useSettingsStore } from './settingsStore';

const sw = (name: string) => screen.getByRole('switch', { name }) as HTMLInputElement;

async function open(handlers: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const b = new FakeBridge({
    'plugin:autostart.is_enabled': () => false,
    get_app_settings: () => ({ close_to_tray: false, news_push_enabled: true }),
    ...handlers,
  });
  await mountApp({ route: '/settings', bridge: b });
  return b;
}

beforeEach(() => {
  useSettingsStore.setState(initialSettings());
  useSelfUpdateStore.setState(initialSelfUpdate());
});

describe('settings page', () => {
  it('shows the four switches from their sources once loaded', async () => {
    localStorage.setItem(StorageKeys.autoUpdate, '0');
    await open({
      'plugin:autostart.is_enabled': () => true,
      get_app_settings: () => ({ close_to_tray: true, news_push_enabled: false }),
    });
    expect(screen.getByText('管理应用偏好设置')).toBeTruthy();
    await waitFor(() => expect(sw('开机自启动').disabled).toBe(false));
    expect(
      [sw('开机自启动'), sw('退出最小化到托盘'), sw('接收资讯推荐'), sw('自动更新')].map((s) => s.checked),
    ).toEqual([true, true, false, false]);
  });

  it('keeps its defaults when neither source answers', async () => {
    await open({
      'plugin:autostart.is_enabled': () => Promise.reject('not available'),
      get_app_settings: () => Promise.reject('broken'),
    });
    await waitFor(() => expect(sw('开机自启动').disabled).toBe(false));
    expect([sw('开机自启动'), sw('退出最小化到托盘'), sw('接收资讯推荐')].map((s) => s.checked)).toEqual([
      false,
      false,
      true,
    ]);
  });

  it.each([
    ['退出最小化到托盘', 'set_app_setting', { key: 'close_to_tray', value: true }],
    ['接收资讯推荐', 'set_app_setting', { key: 'news_push_enabled', value: false }],
    ['开机自启动', 'plugin:autostart.enable', {}],
  ])('%s is stored through %s', async (name, cmd, args) => {
    const b = await open();
    await waitFor(() => expect(sw(name).disabled).toBe(false));
    fireEvent.click(sw(name));
    await waitFor(() => expect(b.called(cmd)).toHaveLength(1));
    expect(b.called(cmd)[0].args).toEqual(args);
  });

  it.each([
    ['退出最小化到托盘', 'set_app_setting'],
    ['开机自启动', 'plugin:autostart.enable'],
  ])('%s flips back when storing it fails and the page says why', async (name, cmd) => {
    expectConsoleError('保存失败: 写入设置文件失败');
    const b = await open({ [cmd]: () => Promise.reject('写入设置文件失败: No space left on device (os error 28)') });
    await waitFor(() => expect(sw(name).disabled).toBe(false));
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(sw(name));
    expect(sw(name).checked).toBe(true);
    await waitFor(() => expect(b.called(cmd)).toHaveLength(1));
    await waitFor(() => expect(sw(name).checked).toBe(false));
    expect(screen.getByRole('alert').querySelector('p')!.textContent).toBe(
      '设置保存失败：写入设置文件失败：磁盘空间不足',
    );
  });

  it('a change that is stored clears the last failure', async () => {
    expectConsoleError('[settings] newsPush 保存失败');
    let fail = true;
    await open({
      set_app_setting: () => (fail ? Promise.reject('设置文件无法读取，本次更改未保存') : null),
    });
    await waitFor(() => expect(sw('接收资讯推荐').disabled).toBe(false));
    fireEvent.click(sw('接收资讯推荐'));
    await screen.findByRole('alert');
    fail = false;
    fireEvent.click(sw('接收资讯推荐'));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(sw('接收资讯推荐').checked).toBe(false);
  });

  it('the update switch writes local storage and the button runs a manual check', async () => {
    const b = await open();
    await waitFor(() => expect(sw('自动更新').disabled).toBe(false));
    fireEvent.click(sw('自动更新'));
    await waitFor(() => expect(localStorage.getItem(StorageKeys.autoUpdate)).toBe('0'));
    // The start-up check of a ready device may have run already; the button adds one of its own.
    const before = b.called('get_platform_key').length;
    fireEvent.click(screen.getByRole('button', { name: '检查更新' }));
    await waitFor(() => expect(b.called('get_platform_key')).toHaveLength(before + 1));
  });

  it('the check button waits while a check runs', async () => {
    await open();
    act(() => useSelfUpdateStore.setState({ upgradePhase: 'checking' }));
    const button = screen.getByRole('button', { name: /检查更新/ }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.querySelector('.ui-spinner')).not.toBeNull();
  });
});
