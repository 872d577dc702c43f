import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';
import { EventReporter } from '../analytics/eventReporter';
import { appActions, useAppStore } from '../app/appStore';

const bridge = () =>
  new FakeBridge({
    'plugin:app.version': () => '1.5.2',
    detect_platform: () => ({ os: 'linux', arch: 'x64', os_version: '' }),
  });

async function pick(name: string) {
  fireEvent.click(await screen.findByRole('button', { name: 'menu' }));
  await act(async () => fireEvent.click(screen.getByRole('menuitem', { name })));
}

describe('global layer and menu', () => {
  afterEach(() => vi.useRealTimers());

  test('start-up registers the device, reports the start and the first launch once', async () => {
    const events: number[] = [];
    vi.spyOn(EventReporter.prototype, 'reportEvent').mockImplementation((id) => void events.push(id));
    const { bridge: b } = await mountApp({ bridge: bridge() });
    await waitFor(() => expect(useAppStore.getState().appStateMachine).toBe('DEVICE_READY'));
    expect(screen.queryByTestId('device-overlay')).toBeNull();
    await waitFor(() => expect(events).toContain(3));
    expect(localStorage.getItem('vostrelk-analytics-launched')).toBe('1');
    expect(b.called('get_client_device_id')[0].args).toMatchObject({ userToken: null });
  });

  test('the reporters and the sign-in listener wait for the device start-up; the platform does not', async () => {
    const events: number[] = [];
    vi.spyOn(EventReporter.prototype, 'reportEvent').mockImplementation((id) => void events.push(id));
    let register = (_v: unknown) => {};
    const b = bridge().on('get_client_device_id', () => new Promise((ok) => (register = ok)));
    await mountApp({ bridge: b });
    expect(screen.getByTestId('device-overlay')).toBeTruthy();
    expect(b.called('detect_platform')).toHaveLength(1);
    expect(useAppStore.getState().platform).toMatchObject({ os: 'linux' });
    expect(events).not.toContain(3);
    expect(b.listenerCount('login-success')).toBe(0);
    await act(async () => register({ device_id: 5, member_id: 0, user_token: 'device-token', login_way: 8 }));
    await waitFor(() => expect(b.listenerCount('login-success')).toBe(1));
    expect(screen.queryByTestId('device-overlay')).toBeNull();
    await waitFor(() => expect(events).toContain(3));
    // One platform question serves the title bar and the reporters.
    expect(b.called('detect_platform')).toHaveLength(1);
  });

  test.each([[{ user_token: '', expire_time: 1 }], [null]])(
    'a login callback without a token (%j) is reported as invalid and the user is told',
    async (payload) => {
      const events: number[] = [];
      vi.spyOn(EventReporter.prototype, 'reportEvent').mockImplementation((id) => void events.push(id));
      const { bridge: b } = await mountApp({ bridge: bridge() });
      await waitFor(() => expect(b.listenerCount('login-success')).toBe(1));
      await act(async () => void b.emit('login-success', payload));
      await waitFor(() => expect(events).toContain(96));
      expect(useAppStore.getState().isLoggedIn).toBe(false);
      expect((await screen.findByTestId('sign-in-notice')).textContent).toContain('登录信息无效，请重新登录');
    },
  );

  const now = () => Math.floor(Date.now() / 1000);
  test.each([
    ['an expiry already past', () => now() - 60, '登录已过期，请重新登录'],
    ['an expiry of 0 (not a number in the address)', () => 0, '登录信息无效，请重新登录'],
    ['no expiry at all', () => undefined, '登录信息无效，请重新登录'],
    ['an expiry in milliseconds', () => Date.now() + 3_600_000, '登录信息无效，请重新登录'],
  ])('a login callback with %s is refused with a message and not stored', async (_n, expiry, text) => {
    const events: number[] = [];
    vi.spyOn(EventReporter.prototype, 'reportEvent').mockImplementation((id) => void events.push(id));
    const { bridge: b } = await mountApp({ bridge: bridge() });
    await waitFor(() => expect(b.listenerCount('login-success')).toBe(1));
    await act(async () => void b.emit('login-success', { user_token: 'ut-9', expire_time: expiry() }));
    expect((await screen.findByTestId('sign-in-notice')).textContent).toContain(text);
    expect(events).toContain(96);
    expect(useAppStore.getState().isLoggedIn).toBe(false);
    expect(b.called('get_base_info')).toHaveLength(0);
    expect(b.called('credential_store_write')).toHaveLength(0);
    await act(async () => fireEvent.click(screen.getByTestId('sign-in-again')));
    expect(b.called('open_login_window')).toHaveLength(1);
    expect(screen.queryByTestId('sign-in-notice')).toBeNull();
  });

  test('a login callback with a future expiry signs in and shows no notice', async () => {
    const { bridge: b } = await mountApp({
      bridge: bridge().on('get_base_info', () => ({ member_id: 5, username: 'u', login_way: 3 })),
    });
    await waitFor(() => expect(b.listenerCount('login-success')).toBe(1));
    await act(async () => void b.emit('login-success', { user_token: 'ut-9', expire_time: now() + 3600 }));
    await waitFor(() => expect(useAppStore.getState().memberId).toBe(5));
    expect(screen.queryByTestId('sign-in-notice')).toBeNull();
  });

  test('the menu opens the about and customer-service dialogs', async () => {
    const events: number[] = [];
    vi.spyOn(EventReporter.prototype, 'reportEvent').mockImplementation((id) => void events.push(id));
    await mountApp({ bridge: bridge() });
    await pick('关于');
    expect((await screen.findByTestId('about-dialog')).textContent).toContain('真正能干活的AI私人助理');
    await act(async () => fireEvent.keyDown(screen.getByTestId('about-dialog'), { key: 'Escape' }));
    await waitFor(() => expect(screen.queryByTestId('about-dialog')).toBeNull());
    await pick('联系客服');
    const cs = await screen.findByTestId('customer-service-dialog');
    expect(cs.textContent).toContain('QQ 客服');
    expect(events).toContain(65);
  });

  test('a sign-out registers the device again and keeps the global layer', async () => {
    const { bridge: b } = await mountApp({ bridge: bridge(), app: { isLoggedIn: true, loginWay: 2, userToken: 'tk' } });
    await waitFor(() => expect(b.listenerCount('login-success')).toBe(1));
    await act(async () => appActions().logout());
    await waitFor(() => expect(b.called('get_client_device_id')).toHaveLength(1));
    await waitFor(() => expect(useAppStore.getState()).toMatchObject({ appStateMachine: 'DEVICE_READY', loginWay: 1 }));
    expect(b.listenerCount('login-success')).toBe(1);
  });

  test('sign-out is offered only when signed in', async () => {
    await mountApp({ bridge: bridge() });
    fireEvent.click(await screen.findByRole('button', { name: 'menu' }));
    expect(screen.queryByRole('menuitem', { name: '退出登录' })).toBeNull();
    await act(async () => useAppStore.setState({ isLoggedIn: true }));
    expect(screen.getByRole('menuitem', { name: '退出登录' })).toBeTruthy();
  });

  test('an unknown route shows the Chinese not-found view inside the frame', async () => {
    await mountApp({ bridge: bridge(), route: '/no-such-page' });
    expect((await screen.findByTestId('not-found')).textContent).toContain('页面不存在');
    expect(screen.getByTestId('titlebar')).toBeTruthy();
    expect(screen.getByRole('link', { name: '返回首页' })).toBeTruthy();
  });

  test.each([
    ['/%E8%AE%BE%E7%BD%AE%E4%B8%AD%E5%BF%83', '/设置中心'],
    ['/a%20b/%3Cb%3Ex%3C%2Fb%3E', '/a b/<b>x</b>'],
    ['/half%E4%B8', '/half%E4%B8'],
  ])('the not-found view names the address %s as %s', async (route, shown) => {
    await mountApp({ bridge: bridge(), route });
    expect((await screen.findByTestId('not-found')).textContent).toContain(
      `找不到地址 ${shown} 对应的页面，它可能已被移动或删除。`,
    );
  });

  test('the demo scenes show the user asking and the assistant answering', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { container } = await mountApp({ bridge: bridge() });
    await act(async () => void (await vi.advanceTimersByTimeAsync(11_000)));
    const roles = [...container.querySelectorAll('.chat li')].map((li) => li.getAttribute('data-role'));
    expect(roles).toEqual(['user', 'ai', 'ai', 'user']);
  });
});
