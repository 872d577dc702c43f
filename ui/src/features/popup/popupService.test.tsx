import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { StorageKeys } from '../../shared/storage';
import { FakeBridge } from '../../test/fakeBridge';
import { PopupPage } from './PopupPage';
import { popupAddress, type PopupSection } from './popupRules';
import { checkAndShowPopup, readPopupHistory, resetPopupRunForTests, showPopupWindow } from './popupService';

const section: PopupSection = {
  image_url: 'https://img.example/a.png',
  size: { width: 360, height: 240 },
  click_action: { type: 'app_route', target: '/dashboard' },
  close_behavior: { type: 'dismiss_forever', dismiss_days: 0 },
  rules: { strategy: 'once', delay_seconds: 0 },
};
const config = { popup: section };

function mainBridge(extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  return new FakeBridge({
    get_app_settings: () => ({ close_to_tray: false, news_push_enabled: true }),
    fetch_popup_config: () => JSON.stringify(config),
    'plugin:window.get_all_windows': () => ['main'],
    'plugin:window.current_monitor': () => ({
      name: 'm',
      position: { x: 0, y: 0 },
      size: { width: 2560, height: 1440 },
      scaleFactor: 2,
    }),
    ...extra,
  });
}
const handlers = () => ({ navigate: vi.fn(), openLogin: vi.fn() });

beforeEach(() => resetPopupRunForTests());
afterEach(() => {
  cleanup();
  setBridgeForTests(undefined);
  localStorage.clear();
});

describe('popup decision in the main window', () => {
  it('creates the popup window bottom right, on top, out of the task bar and unfocused', async () => {
    const b = mainBridge();
    setBridgeForTests(b);
    await checkAndShowPopup(handlers());
    const created = b.called('plugin:webview.create_webview_window');
    expect(created).toHaveLength(1);
    expect(created[0].args.options).toEqual({
      label: 'popup-window',
      url: popupAddress(section),
      width: 360,
      height: 240,
      x: 904,
      y: 432,
      decorations: false,
      transparent: true,
      shadow: false,
      resizable: false,
      alwaysOnTop: true,
      skipTaskbar: true,
      focus: false,
    });
  });

  it('with news push off fetches nothing and shows nothing', async () => {
    const b = mainBridge({ get_app_settings: () => ({ close_to_tray: false, news_push_enabled: false }) });
    setBridgeForTests(b);
    await checkAndShowPopup(handlers());
    expect(b.called('fetch_popup_config')).toHaveLength(0);
    expect(b.called('plugin:webview.create_webview_window')).toHaveLength(0);
  });

  it('runs once per page load and not while a popup window exists', async () => {
    const b = mainBridge({ 'plugin:window.get_all_windows': () => ['main', 'popup-window'] });
    setBridgeForTests(b);
    await checkAndShowPopup(handlers());
    await checkAndShowPopup(handlers());
    await showPopupWindow(section);
    expect(b.called('get_app_settings')).toHaveLength(1);
    expect(b.called('plugin:webview.create_webview_window')).toHaveLength(0);
  });

  it('counts a showing, keeps it through a restart and then "once" keeps it away', async () => {
    const b = mainBridge();
    setBridgeForTests(b);
    await checkAndShowPopup(handlers());
    await b.emit('popup-shown');
    expect(readPopupHistory()?.count).toBe(1);
    resetPopupRunForTests();
    const again = mainBridge();
    setBridgeForTests(again);
    await checkAndShowPopup(handlers());
    expect(again.called('plugin:webview.create_webview_window')).toHaveLength(0);
  });

  it('a click into the application shows the main window and opens the route', async () => {
    const b = mainBridge();
    setBridgeForTests(b);
    const h = handlers();
    await checkAndShowPopup(h);
    await b.emit('popup-clicked', { action: 'app_route', target: '/dashboard' });
    expect(h.navigate).toHaveBeenCalledWith('/dashboard');
    await waitFor(() => expect(b.called('plugin:window.set_focus')).toHaveLength(1));
    expect(b.called('plugin:window.show')[0].args).toEqual({ label: 'main' });
  });

  it('a dismissal is remembered', async () => {
    const b = mainBridge();
    setBridgeForTests(b);
    await checkAndShowPopup(handlers());
    await b.emit('popup-dismissed', { type: 'forever' });
    expect(JSON.parse(localStorage.getItem(StorageKeys.popupHistory) ?? '{}').dismissedForever).toBe(true);
  });
});

describe('popup page', () => {
  function page(s: PopupSection, extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
    const b = new FakeBridge(extra);
    const emitted: { event: string; payload: unknown }[] = [];
    const emit = b.emit;
    b.emit = (event, payload) => {
      emitted.push({ event, payload });
      return emit(event, payload);
    };
    setBridgeForTests(b);
    const hash = popupAddress(s).slice('index.html#'.length);
    const router = createMemoryRouter([{ path: '/popup', element: <PopupPage /> }], { initialEntries: [hash] });
    render(<RouterProvider router={router} />);
    return { b, emitted };
  }

  it('reports the picture once it has loaded', () => {
    const { emitted } = page(section);
    fireEvent.load(screen.getByRole('presentation', { hidden: true }));
    expect(emitted.map((e) => e.event)).toEqual(['popup-shown']);
    expect(screen.getByTestId('popup-page').dataset.loaded).toBe('true');
  });

  it('a broken picture closes the window without an event', async () => {
    const { b, emitted } = page(section);
    fireEvent.error(screen.getByRole('presentation', { hidden: true }));
    await waitFor(() => expect(b.called('plugin:window.close')).toHaveLength(1));
    expect(emitted).toEqual([]);
  });

  it('the close menu offers close, the days and never again, in that order', async () => {
    const { b, emitted } = page(section);
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['关闭', '7天内不再提醒', '不再提醒']);
    fireEvent.click(screen.getByRole('menuitem', { name: '7天内不再提醒' }));
    await waitFor(() => expect(b.called('plugin:window.close')).toHaveLength(1));
    expect(emitted).toEqual([
      { event: 'popup-dismissed', payload: { type: 'days', dismissDays: 7 } },
      { event: 'popup-closed', payload: undefined },
    ]);
  });

  it('a normal close control closes at once', async () => {
    const { b, emitted } = page({ ...section, close_behavior: undefined });
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    await waitFor(() => expect(b.called('plugin:window.close')).toHaveLength(1));
    expect(emitted.map((e) => e.event)).toEqual(['popup-closed']);
  });

  it('a click on a web address fills its placeholders and opens it, without "popup-closed"', async () => {
    const { b, emitted } = page(
      { ...section, click_action: { type: 'url', target: 'https://x.example/?u={unionid}&os={os}' } },
      { get_union_id_cmd: () => 4321, detect_platform: () => ({ os: 'macos' }), get_cached_pcid: () => null },
    );
    await act(async () => {
      fireEvent.click(screen.getByRole('presentation', { hidden: true }));
    });
    await waitFor(() => expect(b.called('plugin:window.close')).toHaveLength(1));
    expect(b.called('plugin:shell.open')[0].args).toEqual({ path: 'https://x.example/?u=4321&os=macos' });
    expect(emitted.map((e) => e.event)).toEqual(['popup-clicked']);
    expect(b.called('generate_pcid')).toHaveLength(1);
  });
});
