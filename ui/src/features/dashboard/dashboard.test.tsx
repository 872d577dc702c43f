import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConfiguredModel } from '../../bridge/types';
import { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';
import { useAppStore } from '../app/appStore';
import { shownToasts } from '../../shared/toast';
import { initialCliUpgrade, useCliUpgradeStore } from '../updates/cliUpgradeStore';
import { dash, dashActions } from './dashboardStore';

const resources = {
  cpu_usage: 7.25,
  memory_used_bytes: 2 * 1024 ** 3,
  memory_total_bytes: 8 * 1024 ** 3,
  disk_used_bytes: 1536,
  disk_total_bytes: 1024 ** 4,
};

const deepseek = { providerKey: 'deepseek', baseUrl: 'https://x', modelId: 'm', hasAuth: true };

function world(o: { deployed: boolean; running?: boolean; model?: ConfiguredModel }) {
  let running = o.running ?? false;
  return new FakeBridge({
    is_vostrelk_deployed: () => o.deployed,
    get_install_path: () => '/home/u/revirizirer',
    get_home_dir: () => '/home/u',
    detect_platform: () => ({ os: 'linux', arch: 'x64', os_version: '12' }),
    get_config_gateway_port: () => 19001,
    get_system_resources: () => resources,
    get_vostrelk_version: () => {
      if (!o.deployed) throw 'vostrelk not found';
      return '2026.3.1';
    },
    check_gateway_status: () => ({ running, http_ok: running, pid: 1, uptime_seconds: running ? 3700 : null }),
    start_gateway: () => {
      running = true;
      return 'started';
    },
    stop_gateway: () => {
      running = false;
      return 'stopped';
    },
    is_ai_auth_configured: () => true,
    get_configured_model: () => o.model ?? deepseek,
    get_gateway_token: () => 'tok en',
    'plugin:window.get_all_windows': () => ['main'],
  });
}

const stoppedReply = { running: false, http_ok: false, pid: null, uptime_seconds: null };
const toasts = () => shownToasts().map(({ kind, text }) => ({ kind, text }));
// The overview's note as "sentence | detail", the detail being what its closed 详情 holds.
function noteShown(): string {
  const note = screen.getByTestId('gateway-note');
  const sentence = note.tagName === 'P' ? note.textContent : note.querySelector('p')!.textContent;
  return `${sentence} | ${note.querySelector('pre')?.textContent ?? ''}`;
}

beforeEach(() => useCliUpgradeStore.setState(initialCliUpgrade()));
afterEach(() => vi.useRealTimers());

describe('dashboard', () => {
  it('without a deployed tool shows stopped and not installed and never starts the gateway', async () => {
    const { bridge } = await mountApp({ route: '/dashboard', bridge: world({ deployed: false }) });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('已停止'));
    await waitFor(() => expect(screen.getByTestId('tool-version').textContent).toBe('未安装'));
    expect(screen.getByTestId('gateway-pill').textContent).toContain('Vostrelk 已停止');
    expect(bridge.called('start_gateway')).toHaveLength(0);
    expect(dash().autoStartDone).toBe(true);
    expect(useAppStore.getState().vostrelkConfig.gatewayPort).toBe(19001);
    expect(useAppStore.getState().deploymentConfig.vostrelkWorkDir).toBe('/home/u/.vostrelk');
  });

  it('a deployed, stopped gateway is started once and shows running with its uptime and resources', async () => {
    const { bridge } = await mountApp({ route: '/dashboard', bridge: world({ deployed: true }) });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    expect(screen.getByTestId('uptime').textContent).toBe('1小时 1分钟');
    expect(bridge.called('start_gateway')).toEqual([
      { cmd: 'start_gateway', args: { vostrelkBin: null, silent: true } },
    ]);
    await waitFor(() => expect(screen.getByTestId('res-memory').textContent).toContain('2 GB / 8 GB'));
    expect(screen.getByTestId('res-cpu').textContent).toContain('7.3%');
    // Readings refreshed on a timer jump to their value instead of easing in at every refresh.
    for (const id of ['res-cpu', 'res-memory', 'res-disk']) expect(screen.getByTestId(id).dataset.gauge).toBe('true');
    // The device start-up logs on its own schedule; the gateway's line is there either way.
    expect(useAppStore.getState().logs.map((l) => l.message)).toContain('Vostrelk Gateway 自动启动成功');
  });

  it('stop holds against the periodic refresh', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { bridge } = await mountApp({ route: '/dashboard', bridge: world({ deployed: true, running: true }) });
    await waitFor(() => expect(screen.getByTestId('stop')).toBeTruthy());
    fireEvent.click(screen.getByTestId('stop'));
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('已停止'));
    bridge.on('check_gateway_status', () => ({ running: true, http_ok: true, pid: 1, uptime_seconds: 5 }));
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(screen.getByTestId('gateway-state').textContent).toBe('已停止');
    expect(bridge.called('start_gateway')).toHaveLength(0);
  });

  it.each(['error', 'available', 'success'] as const)(
    'an upgrade that ends in %s reads the gateway status again at once',
    async (end) => {
      const b = world({ deployed: true, running: true });
      await mountApp({ route: '/dashboard', bridge: b });
      await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
      // The upgrade stopped the gateway and the page saw it so.
      act(() => useCliUpgradeStore.setState({ phase: 'installing' }));
      b.on('check_gateway_status', () => ({ running: false, http_ok: false, pid: null, uptime_seconds: null }));
      act(() => dashActions().setGateway('stopped'));
      expect(screen.getByTestId('gateway-state').textContent).toBe('已停止');
      // It ended and started the gateway again (the restored tool's after a failure).
      b.on('check_gateway_status', () => ({ running: true, http_ok: true, pid: 1, uptime_seconds: 2 }));
      act(() => useCliUpgradeStore.setState({ phase: end }));
      await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    },
  );

  it('the chat opens a plain window on the gateway with its token', async () => {
    const { bridge } = await mountApp({ route: '/dashboard', bridge: world({ deployed: true, running: true }) });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    fireEvent.click(screen.getByTestId('open-chat'));
    await waitFor(() => expect(bridge.called('plugin:webview.create_webview_window')).toHaveLength(1));
    expect(bridge.called('plugin:webview.create_webview_window')[0].args).toEqual({
      options: {
        label: 'chat-window',
        url: 'http://127.0.0.1:19001/#token=tok%20en',
        title: 'Vostrelk Chat',
        width: 960,
        height: 720,
        center: true,
        resizable: true,
      },
    });
  });

  // The configuration was changed from outside and the gateway still runs where it was started.
  it('the chat opens where the gateway runs, not on the port the configuration now names', async () => {
    const b = world({ deployed: true }).on('check_gateway_status', () => ({
      running: true,
      http_ok: true,
      port: 19001,
      pid: 7,
      uptime_seconds: 60,
      configured_port: 19555,
    }));
    b.on('get_config_gateway_port', () => 19555);
    const { bridge } = await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(screen.getByTestId('gateway-note')).toBeTruthy());
    fireEvent.click(screen.getByTestId('open-chat'));
    await waitFor(() => expect(bridge.called('plugin:webview.create_webview_window')).toHaveLength(1));
    expect(bridge.called('plugin:webview.create_webview_window')[0].args).toMatchObject({
      options: { url: 'http://127.0.0.1:19001/#token=tok%20en' },
    });
  });

  it.each([
    [
      'a stopped gateway',
      { running: false, http_ok: false },
      true,
      'Vostrelk 服务未启动，请先启动服务后再打开聊天',
      'home',
    ],
    ['a busy gateway', { running: true, http_ok: false }, true, 'Vostrelk 服务正在启动中或繁忙，请稍后再试', 'home'],
    [
      'no model',
      { running: true, http_ok: true },
      false,
      '尚未配置 AI 模型，请先在「AI模型」页面选择服务商并保存 API Key',
      'aimodel',
    ],
  ])('the chat is refused for %s', async (_n, status, authed, text, tab) => {
    const b = world({ deployed: true, running: true });
    const { bridge } = await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    bridge.on('check_gateway_status', () => ({ ...status, pid: 1, uptime_seconds: 1 }));
    bridge.on('is_ai_auth_configured', () => authed);
    fireEvent.click(screen.getByTestId('open-chat'));
    await waitFor(() => expect(screen.getByText(text)).toBeTruthy());
    expect(dash().tab).toBe(tab);
    expect(bridge.called('plugin:webview.create_webview_window')).toHaveLength(0);
  });

  it('the built-in platform without balance refuses the chat and shows the AI-model tab', async () => {
    const b = world({
      deployed: true,
      running: true,
      model: { providerKey: 'builtin-platform', baseUrl: 'x', modelId: 'm', hasAuth: true },
    });
    const { bridge } = await mountApp({ route: '/dashboard', bridge: b, app: { isLoggedIn: true } });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    fireEvent.click(screen.getByTestId('open-chat'));
    await waitFor(() => expect(dash().tab).toBe('aimodel'));
    expect(bridge.called('plugin:webview.create_webview_window')).toHaveLength(0);
  });

  it('a failed port save keeps the typed port and is told in the log and a toast', async () => {
    const b = world({ deployed: true, running: true });
    b.on('update_gateway_port', () => {
      throw '端口无效';
    });
    await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    fireEvent.click(screen.getByTestId('tab-config'));
    fireEvent.change(screen.getByTestId('port-input'), { target: { value: '19555' } });
    fireEvent.click(screen.getByTestId('save-config'));
    await waitFor(() => expect(screen.getByText('保存配置失败: 端口无效')).toBeTruthy());
    expect(useAppStore.getState().logs[0]).toMatchObject({ level: 'error', message: '保存配置失败: 端口无效' });
    expect(useAppStore.getState().vostrelkConfig.gatewayPort).toBe(19555);
  });
});

// Both port fields of the console follow the set-up's rule: a port is a whole number from 1 to
// 65535. Anything else is said so, stays in the field, changes nothing stored, and cannot be saved
// (it used to be read as the default port and saved as if typed).
describe('a port field that holds no port', () => {
  const pages = [
    {
      page: 'the console tab',
      route: '/dashboard',
      open: () => fireEvent.click(screen.getByTestId('tab-config')),
      input: 'port-input',
      save: () => screen.getByTestId('save-config'),
    },
    {
      page: 'the configuration page',
      route: '/config',
      open: () => undefined,
      input: 'cp-port',
      save: () => screen.getByText('保存配置').closest('button')!,
    },
  ];
  // What the field holds once typed: a number field keeps no letters.
  const texts = [
    ['', ''],
    ['0', '0'],
    ['-5', '-5'],
    ['65536', '65536'],
    ['99999', '99999'],
    ['1.5', '1.5'],
    ['abc', ''],
    ['19001x', ''],
  ];
  it.each(pages.flatMap((p) => texts.map(([text, shown]) => ({ ...p, text, shown }))))(
    '$page: $text is refused as it was typed',
    async ({ route, open, input, save, text, shown }) => {
      const b = world({ deployed: true, running: true });
      await mountApp({ route, bridge: b });
      await waitFor(() => expect(useAppStore.getState().vostrelkConfig.gatewayPort).toBe(19001));
      open();
      const field = screen.getByTestId(input) as HTMLInputElement;
      fireEvent.change(field, { target: { value: text } });
      fireEvent.blur(field);
      expect(screen.getByTestId(`${input}-error`).textContent).toBe('端口需为 1 到 65535 之间的数字');
      expect(field.value).toBe(shown);
      expect(useAppStore.getState().vostrelkConfig.gatewayPort).toBe(19001);
      expect(save()).toHaveProperty('disabled', true);
      fireEvent.click(save());
      expect(b.called('update_gateway_port')).toHaveLength(0);
      // A port typed over it is taken, and the field says nothing more.
      fireEvent.change(field, { target: { value: '19002' } });
      expect(useAppStore.getState().vostrelkConfig.gatewayPort).toBe(19002);
      expect(screen.queryByTestId(`${input}-error`)).toBeNull();
      expect(save()).toHaveProperty('disabled', false);
    },
  );
});

describe('the gateway port and the chat window, told as they are', () => {
  const holder = { pid: 4242, name: 'python3' };
  const taken = { running: false, http_ok: false, pid: 4242, uptime_seconds: null, port_taken_by: holder };

  it('another program on the port shows the port taken, names it, offers another port and starts nothing', async () => {
    const b = world({ deployed: true }).on('check_gateway_status', () => taken);
    const { bridge } = await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('端口被占用'));
    expect(screen.getByTestId('gateway-pill').textContent).toContain('Vostrelk 端口被占用');
    expect(screen.getByTestId('port-taken').textContent).toBe(
      '端口 19001 已被其他程序占用：python3 (PID 4242)。Gateway 无法在此端口运行，请关闭该程序，或更换端口',
    );
    expect(screen.getByTestId('uptime').textContent).toBe('-');
    expect(bridge.called('start_gateway')).toHaveLength(0);
    fireEvent.click(screen.getByTestId('change-port'));
    expect(dash().tab).toBe('config');
  });

  // The configuration changed or went while the gateway runs: the page shows it running where it
  // listens and says what changed; an unreadable configuration is an error, never a default port.
  it.each([
    [
      'the port changed by hand',
      { running: true, http_ok: true, port: 19001, pid: 7, uptime_seconds: 60, configured_port: 19555 },
      '运行中',
      'Gateway 仍在端口 19001 上运行；配置中的端口已改为 19555，重启服务后生效 | ',
    ],
    [
      'the file damaged under a running gateway',
      { running: true, http_ok: true, port: 19001, pid: 7, uptime_seconds: 60, config_error: 'Failed to parse x: y' },
      '运行中',
      'Gateway 仍在端口 19001 上运行，但配置文件无法读取 | Failed to parse x: y',
    ],
    [
      'the file deleted with nothing running',
      {
        running: false,
        http_ok: false,
        port: 18789,
        pid: null,
        uptime_seconds: null,
        config_error: 'Failed to read x: gone',
      },
      '已停止',
      '无法读取 Gateway 配置 | Failed to read x: gone',
    ],
  ])('%s is said on the overview', async (_name, status, state, note) => {
    const b = world({ deployed: true }).on('check_gateway_status', () => status);
    await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe(state));
    // The sentence, then what stands behind 详情 (the file system's or the parser's own words).
    expect(noteShown()).toBe(note);
  });

  // Once the user has stopped it, the gateway no longer runs anywhere: a note of where it still ran
  // goes, and a configuration that cannot be read is still said, now as the reason nothing starts.
  it.each([
    ['the port changed by hand', { configured_port: 19555 }, null],
    ['the file gone', { config_error: 'Failed to read x: gone' }, '无法读取 Gateway 配置 | Failed to read x: gone'],
  ])('%s: after a stop the note speaks of no running gateway', async (_name, extra, after) => {
    const b = world({ deployed: true }).on('check_gateway_status', () => ({
      running: true,
      http_ok: true,
      port: 19001,
      pid: 7,
      uptime_seconds: 60,
      ...extra,
    }));
    await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() =>
      expect(screen.getByTestId('gateway-note').textContent).toMatch(/^Gateway 仍在端口 19001 上运行/),
    );
    fireEvent.click(screen.getByTestId('stop'));
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('已停止'));
    expect(screen.queryByTestId('gateway-note') ? noteShown() : null).toBe(after);
  });

  // A restart stops first, so its stop can fail the same way.
  it.each([
    ['stop', 'stop_gateway', '停止', 'restart'],
    ['restart', 'restart_gateway', '重启', 'stop'],
  ] as const)('a %s that did not stop shows the gateway still running', async (button, cmd, verb, next) => {
    const b = world({ deployed: true, running: true }).on(cmd, () => {
      throw 'Gateway stop failed: the gateway still listens on port 19001 (PID 1)';
    });
    await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(screen.getByTestId('stop')).toBeTruthy());
    fireEvent.click(screen.getByTestId(button));
    await waitFor(() => expect(dash().pending).toBeNull());
    expect(screen.getByTestId('gateway-state').textContent).toBe('运行中');
    expect(dash().userStopped).toBe(false);
    expect(useAppStore.getState().logs[0]).toMatchObject({ level: 'error' });
    // The page says so, as a failed port save does: a toast and a line on the card, the back end's words behind 详情.
    const text = `${verb} Vostrelk 服务失败: Gateway 仍在监听端口 19001，服务没有停下`;
    expect(toasts()).toContainEqual({ kind: 'error', text });
    const notice = screen.getByTestId('gateway-notice');
    expect(notice.querySelector('p')!.textContent).toBe(text);
    expect(notice.querySelector('details')!.open).toBe(false);
    expect(notice.querySelector('pre')!.textContent).toContain('still listens on port 19001');
    // The next action starts afresh.
    fireEvent.click(screen.getByTestId(next));
    await waitFor(() => expect(dash().pending).toBeNull());
    expect(screen.queryByTestId('gateway-notice')).toBeNull();
  });

  it('a gateway that ends by itself is told apart from the user stopping it', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const b = world({ deployed: true, running: true });
    await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    b.on('check_gateway_status', () => ({ running: false, http_ok: false, pid: null, uptime_seconds: null }));
    await act(() => vi.advanceTimersByTimeAsync(11_000));
    expect(screen.getByTestId('gateway-state').textContent).toBe('已停止');
    expect(screen.getByTestId('gateway-notice').textContent).toBe('Vostrelk 服务意外停止');
    expect(toasts()).toContainEqual({ kind: 'warning', text: 'Vostrelk 服务意外停止' });
    // Started again and then stopped by the user: no such word.
    b.on('check_gateway_status', () => ({ running: true, http_ok: true, pid: 1, uptime_seconds: 5 }));
    fireEvent.click(screen.getByTestId('start'));
    await waitFor(() => expect(screen.getByTestId('stop')).toBeTruthy());
    expect(screen.queryByTestId('gateway-notice')).toBeNull();
    fireEvent.click(screen.getByTestId('stop'));
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('已停止'));
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(screen.queryByTestId('gateway-notice')).toBeNull();
  });

  // The periodic look while the gateway comes and goes: told as ending by itself only when nothing
  // of the user's was running; while the user's own restart or port save runs, the page keeps
  // saying that it is at work instead of showing it stopped.
  it.each([
    ['another program takes its port', 'idle', 'taken', '端口被占用', true],
    ['it ends while the user restarts it', 'restart', 'stopped', '检测中...', false],
    ['it ends while a saved port restarts it', 'save', 'stopped', '运行中', false],
  ] as const)('the look after %s', async (_n, acting, after, state, told) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const gone =
      after === 'taken' ? { ...stoppedReply, pid: 4242, port_taken_by: { pid: 4242, name: 'python3' } } : stoppedReply;
    let finish: () => void = () => undefined;
    const b = world({ deployed: true, running: true })
      .on('restart_gateway', () => new Promise<void>((r) => (finish = r)))
      .on('check_port_available', () => ({ available: true, suggested_port: 19555 }))
      .on('update_gateway_port', () => new Promise<void>((r) => (finish = r)));
    if (acting === 'save') await savePortAs(b, '19555');
    else await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(dash().gateway).not.toBe('loading'));
    if (acting === 'restart') fireEvent.click(screen.getByTestId('restart'));
    b.on('check_gateway_status', () => gone);
    await act(() => vi.advanceTimersByTimeAsync(11_000));
    fireEvent.click(screen.getByTestId('tab-home'));
    expect(screen.getByTestId('gateway-state').textContent).toBe(state);
    const word = 'Vostrelk 服务意外停止';
    expect(screen.queryByTestId('gateway-notice')?.textContent ?? null).toBe(told ? word : null);
    expect(toasts().some((x) => x.text === word)).toBe(told);
    // The user's action ends and tells its own outcome.
    await act(async () => {
      finish();
      await vi.advanceTimersByTimeAsync(30_000);
    });
    expect(dash().pending).toBeNull();
    expect(dash().savingConfig).toBe(false);
  });

  async function savePortAs(b: FakeBridge, port: string) {
    await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    fireEvent.click(screen.getByTestId('tab-config'));
    fireEvent.change(screen.getByTestId('port-input'), { target: { value: port } });
    fireEvent.blur(screen.getByTestId('port-input'));
    fireEvent.click(screen.getByTestId('save-config'));
  }

  it('a new port another program holds is not saved: the field moves to a free one, as in the set-up', async () => {
    const b = world({ deployed: true, running: true }).on('check_port_available', () => ({
      available: false,
      suggested_port: 19556,
    }));
    await savePortAs(b, '19555');
    await waitFor(() =>
      expect(screen.getByTestId('save-notice').textContent).toBe(
        '端口 19555 已被其他程序占用，已切换为 19556，请确认后再保存',
      ),
    );
    expect(b.called('check_port_available')[0].args).toEqual({ port: 19555 });
    expect(b.called('update_gateway_port')).toHaveLength(0);
    expect(useAppStore.getState().vostrelkConfig.gatewayPort).toBe(19556);
    expect((screen.getByTestId('port-input') as HTMLInputElement).value).toBe('19556');
  });

  it.each([
    [
      'another program took the new port',
      [taken],
      '配置已保存，但端口 19555 已被其他程序占用：python3 (PID 4242)，Gateway 未能启动',
      '端口被占用',
    ],
    [
      'our gateway holds it but never answers',
      [{ running: true, http_ok: false, pid: 1, uptime_seconds: 2 }],
      '配置已保存，但 Gateway 未能在新端口启动，请手动重启服务',
      '运行中',
    ],
    [
      'our gateway answers there',
      [
        { running: true, http_ok: false, pid: 1, uptime_seconds: 2 },
        { running: true, http_ok: true, pid: 1, uptime_seconds: 3 },
      ],
      '配置已保存，Gateway 已在新端口重启',
      '运行中',
    ],
    [
      'our gateway goes on answering on the port it had',
      [{ running: true, http_ok: true, port: 19001, configured_port: 19555, pid: 1, uptime_seconds: 9 }],
      '配置已保存，但 Gateway 未能在新端口启动，请手动重启服务',
      '运行中',
    ],
  ])(
    'after a saved port, the restart is claimed only when our gateway answers: %s',
    async (_n, replies, notice, state) => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      const b = world({ deployed: true, running: true }).on('check_port_available', () => ({
        available: true,
        suggested_port: 19555,
      }));
      let saved = false;
      let n = 0;
      const running = { running: true, http_ok: true, pid: 1, uptime_seconds: 5 };
      b.on('update_gateway_port', () => void (saved = true));
      b.on('check_gateway_status', () => (saved ? replies[Math.min(n++, replies.length - 1)] : running));
      await savePortAs(b, '19555');
      // The notice stays for a few seconds; the clock goes on until it shows.
      for (let i = 0; i < 30 && !screen.queryByTestId('save-notice'); i++) {
        await act(() => vi.advanceTimersByTimeAsync(1000));
      }
      expect(screen.getByTestId('save-notice').textContent).toBe(notice);
      expect(b.called('update_gateway_port')[0].args).toEqual({ port: 19555 });
      fireEvent.click(screen.getByTestId('tab-home'));
      expect(screen.getByTestId('gateway-state').textContent).toBe(state);
    },
  );

  it('a missing gateway token is told, and no window opens without it', async () => {
    const b = world({ deployed: true, running: true }).on('get_gateway_token', () => null);
    await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    fireEvent.click(screen.getByTestId('open-chat'));
    await waitFor(() =>
      expect(screen.getByText('未找到 Gateway 访问令牌，无法打开聊天，请重启服务后再试')).toBeTruthy(),
    );
    expect(b.called('plugin:webview.create_webview_window')).toHaveLength(0);
  });

  it.each([
    ['stops', { running: false, http_ok: false, pid: null, uptime_seconds: null }],
    ['loses its port to another program', taken],
  ])('the chat window closes when the gateway %s, and the main window says why', async (_n, after) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const b = world({ deployed: true, running: true }).on('plugin:window.get_all_windows', () => [
      'main',
      'chat-window',
    ]);
    await mountApp({ route: '/dashboard', bridge: b });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    expect(b.called('plugin:window.close')).toHaveLength(0);
    b.on('check_gateway_status', () => after);
    await act(() => vi.advanceTimersByTimeAsync(11_000));
    await waitFor(() =>
      expect(b.called('plugin:window.close')).toEqual([{ cmd: 'plugin:window.close', args: { label: 'chat-window' } }]),
    );
    await waitFor(() => expect(screen.getByText('Vostrelk 服务已停止，聊天窗口已关闭')).toBeTruthy());
    expect(b.called('plugin:window.set_focus').at(-1)?.args).toEqual({ label: 'main' });
  });
});

describe('AI-model tab', () => {
  async function openTab(b: FakeBridge, app = {}) {
    const view = await mountApp({ route: '/dashboard', bridge: b, app });
    await waitFor(() => expect(screen.getByTestId('gateway-state').textContent).toBe('运行中'));
    // The tab reads the model and the remote configuration on entry; let both settle inside act.
    await act(async () => fireEvent.click(screen.getByTestId('tab-aimodel')));
    return view;
  }

  it('the configured provider is shown by the name the catalogue gives it', async () => {
    await openTab(world({ deployed: true, running: true }));
    await waitFor(() => expect(screen.getByTestId('configured-name').textContent).toBe('DeepSeek'));
  });

  const remote = {
    ai_recommendations: [
      { provider_id: 'deepseek', priority: 1 },
      {
        provider_id: 'qwen',
        priority: 2,
        badge: { default: 'Hot', 'zh-Hans': '限时优惠' },
        badge_color: 'red',
        tagline: { default: '新用户赠送额度' },
      },
      { provider_id: 'openai', priority: 3 },
    ],
  };
  it.each([
    ['fetched on entry', (b: FakeBridge) => b.on('fetch_popup_config', () => JSON.stringify(remote))],
    [
      'a stale copy when the fetch fails',
      (b: FakeBridge) => {
        localStorage.setItem('vostrelk-remote-config-cache', JSON.stringify({ data: remote, fetchedAt: 0 }));
        b.on('fetch_popup_config', () => {
          throw 'offline';
        });
      },
    ],
  ])('with news push off, recommendations come from the remote configuration %s', async (_n, script) => {
    const b = world({ deployed: true, running: true });
    b.on('get_app_settings', () => ({ close_to_tray: false, news_push_enabled: false }));
    script(b);
    const { bridge } = await openTab(b);
    const card = await screen.findByTestId('reco-qwen');
    expect(bridge.called('fetch_popup_config').length).toBeGreaterThan(0);
    expect(card.textContent).toContain('通义千问 (Qwen Cloud)');
    expect(card.textContent).toContain('新用户赠送额度');
    expect(card.querySelector('[data-color="red"]')?.textContent).toBe('限时优惠');
    // The configured provider is not recommended, and only the first two entries count.
    expect(screen.queryByTestId('reco-deepseek')).toBeNull();
    expect(screen.queryByTestId('reco-openai')).toBeNull();
  });

  it('editing after a restart opens the form of the usual method, filled with the configured model', async () => {
    const qwen = {
      providerKey: 'qwen',
      baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
      modelId: 'qwen3.5-plus',
    };
    const b = world({ deployed: true, running: true, model: { ...qwen, hasAuth: true } });
    await openTab(b);
    fireEvent.click(await screen.findByText('编辑配置'));
    const model = (await screen.findByTestId('model-name')) as HTMLInputElement;
    expect(model.value).toBe('qwen3.5-plus');
    expect(screen.queryByTestId('auth-qwen-api-key')).toBeNull();
    expect(screen.getByTestId('provider-wizard').textContent).toContain('通义千问 (Qwen Cloud)');
  });

  it('changing the provider starts on the provider list, not on the configured provider', async () => {
    const b = world({ deployed: true, running: true });
    await openTab(b);
    fireEvent.click(await screen.findByText('更换服务商'));
    expect(await screen.findByTestId('provider-builtin-platform')).toBeTruthy();
    expect(screen.queryByTestId('model-name')).toBeNull();
  });

  it('the configured card and each recommendation show the provider logo', async () => {
    const b = world({ deployed: true, running: true });
    b.on('fetch_popup_config', () => JSON.stringify({ ai_recommendations: [{ provider_id: 'openai' }] }));
    await openTab(b);
    const logo = (el: HTMLElement) => el.querySelector('img')?.getAttribute('src');
    expect(logo(await screen.findByTestId('configured-model'))).toBe('/assets/ai-logos/deepseek.png');
    const reco = await screen.findByTestId('reco-openai');
    expect(logo(reco)).toBe('/assets/ai-logos/openai.svg');
    expect(reco.querySelector('img')?.hasAttribute('data-invert')).toBe(true);
  });
});
