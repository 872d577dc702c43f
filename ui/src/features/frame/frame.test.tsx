import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';
import { useDeployingStore } from './deployingStore';

const bridge = (deployed: boolean) =>
  new FakeBridge({
    is_vostrelk_deployed: () => deployed,
    'plugin:app.version': () => '1.5.2',
    detect_platform: () => ({ os: 'macos', arch: 'x64', os_version: '14' }),
    get_disk_info: () => '[]',
  });

describe('frame', () => {
  test('the home page shows the product, the version and the tray texts are sent', async () => {
    const { bridge: b } = await mountApp({ bridge: bridge(false) });
    expect(await screen.findByText('v1.5.2')).toBeTruthy();
    expect(screen.getByRole('button', { name: '立即部署' })).toBeTruthy();
    await waitFor(() =>
      expect(b.called('update_tray_menu')[0]?.args).toEqual({
        showText: '显示主窗口',
        checkUpdateText: '检查更新',
        quitText: '退出',
      }),
    );
    expect(b.called('plugin:window.set_title')[0].args).toEqual({ value: 'Vostrelk部署助手' });
  });

  test('with the tool deployed "/" goes to the dashboard', async () => {
    const { router } = await mountApp({ bridge: bridge(true) });
    await waitFor(() => expect(router.state.location.pathname).toBe('/dashboard'));
  });

  test('a failing deployment check leaves the home page', async () => {
    const b = bridge(false).on('is_vostrelk_deployed', () => {
      throw 'boom';
    });
    const { router } = await mountApp({ bridge: b });
    await screen.findByText('v1.5.2');
    expect(router.state.location.pathname).toBe('/');
  });

  test('redeploy from the main menu marks the deployment and opens the wizard', async () => {
    const { router } = await mountApp({ bridge: bridge(false) });
    fireEvent.click(await screen.findByRole('button', { name: 'menu' }));
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: '重新部署' })));
    expect(router.state.location.pathname).toBe('/deploy');
    expect(useDeployingStore.getState().deploying).toBe(true);
  });

  test('the close button exits unless the settings keep the application in the tray', async () => {
    for (const [settings, hidden, exited] of [
      [{ close_to_tray: true }, 1, 0],
      [null, 1, 1],
    ] as const) {
      const b = bridge(false)
        .on('detect_platform', () => ({ os: 'linux', arch: 'x64', os_version: '' }))
        .on('get_app_settings', () => {
          if (!settings) throw 'unreadable';
          return settings;
        });
      const { unmount } = await mountApp({ bridge: b });
      const close = await screen.findByRole('button', { name: 'close' });
      await act(async () => fireEvent.click(close));
      await waitFor(() => expect(b.called('plugin:window.hide')).toHaveLength(hidden));
      await waitFor(() => expect(b.called('request_exit')).toHaveLength(exited));
      expect(b.called('plugin:window.close')).toHaveLength(exited);
      unmount();
    }
  });
});
