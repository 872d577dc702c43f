import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { Toaster } from '../../shared/Toaster';
import { StorageKeys } from '../../shared/storage';
import { FakeBridge } from '../../test/fakeBridge';
import { giveElementsBoxes } from '../../test/layoutBoxes';
import { expectFailureToast, expectOnlyBehindDetails } from '../../test/peerDetail';
import { seedStores } from '../../test/mountApp';
import { ChannelsPanel } from './ChannelsPanel';
import { initialChannelsData, useChannelsStore } from './channelsStore';

giveElementsBoxes();

const qq = { id: 'qqbot', name: 'QQ Bot', enabled: true, status: 'running', account: 'bot-1' };

function mount(bridge: FakeBridge) {
  setBridgeForTests(bridge);
  seedStores();
  useChannelsStore.setState(initialChannelsData());
  render(
    <>
      <ChannelsPanel />
      <Toaster />
    </>,
  );
  return bridge;
}

// Toasts are found by their text wherever the toaster draws them.
const toasts = () => screen.queryAllByText(/./).map((e) => e.textContent);
const dialog = () => within(screen.getByTestId('add-channel-dialog'));

// The header's button is there from the first paint, before the list has loaded.
function openConfigure(id: string) {
  fireEvent.click(screen.getByRole('button', { name: '+ 添加平台' }));
  fireEvent.click(screen.getByTestId(`channel-option-${id}`));
}
const type = (key: string, value: string) =>
  fireEvent.change(screen.getByTestId(`channel-field-${key}`), { target: { value } });

// Adds a QQ bot through the dialog and lets every round of the sync pass.
async function addQqAndLetTheSyncRunOut() {
  await act(() => vi.advanceTimersByTimeAsync(0));
  openConfigure('qqbot');
  type('appId', '1');
  type('appSecret', '2');
  fireEvent.click(dialog().getByRole('button', { name: '添加平台' }));
  await act(() => vi.advanceTimersByTimeAsync(30000));
}

afterEach(() => vi.useRealTimers());

describe('channel list', () => {
  test.each([
    ['an error', () => Promise.reject('status failed')],
    ['not a list', () => ({ channels: [] })],
  ])('%s shows the empty state', async (_, answer) => {
    mount(new FakeBridge({ list_channels: answer }));
    expect(await screen.findByText('还没有接入任何消息平台')).toBeTruthy();
    expect(screen.getByText('添加一个消息平台，让 AI 助手连接到你的聊天工具')).toBeTruthy();
    expect(screen.getByRole('button', { name: '添加第一个消息平台' })).toBeTruthy();
  });

  test('a card shows the platform name, the account and the status; removal drops it', async () => {
    const bridge = mount(new FakeBridge({ list_channels: () => [qq, { id: 'matrix', status: 'unknown' }] }));
    const card = within(await screen.findByTestId('channel-card-qqbot'));
    expect(card.getByText('QQ 机器人')).toBeTruthy();
    expect(card.getByText('bot-1')).toBeTruthy();
    expect(card.getByTitle('running')).toBeTruthy();
    expect(within(screen.getByTestId('channel-card-matrix')).getByText('M')).toBeTruthy();
    fireEvent.click(card.getByTitle('删除'));
    await waitFor(() => expect(screen.queryByTestId('channel-card-qqbot')).toBeNull());
    expect(bridge.called('remove_channel')[0].args).toEqual({ channel: 'qqbot' });
    await waitFor(() => expect(toasts()).toContain('已删除 qqbot'));
  });

  test('two thousand channels: the tab draws the cards near the view, and a scroll brings the last', async () => {
    const many = Array.from({ length: 2000 }, (_, i) => ({ ...qq, id: `c${i}`, name: `C${i}` }));
    mount(new FakeBridge({ list_channels: () => many }));
    expect(await screen.findByTestId('channel-card-c0')).toBeTruthy();
    const drawn = () => document.querySelectorAll('[data-testid^="channel-card-"]').length;
    expect(drawn()).toBeGreaterThan(0);
    expect(drawn()).toBeLessThan(100);
    expect(screen.queryByTestId('channel-card-c1999')).toBeNull();
    const scroller = (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
    scroller.scrollTop = 1e7;
    fireEvent.scroll(scroller);
    await waitFor(() => expect(screen.queryByTestId('channel-card-c1999')).toBeTruthy());
    expect(drawn()).toBeLessThan(100);
  });

  test('a failed removal keeps the card and shows the error', async () => {
    mount(new FakeBridge({ list_channels: () => [qq], remove_channel: () => Promise.reject('tool said no') }));
    fireEvent.click(within(await screen.findByTestId('channel-card-qqbot')).getByTitle('删除'));
    await expectFailureToast('删除失败: 发生了意外错误', 'tool said no');
    expect(screen.getByTestId('channel-card-qqbot')).toBeTruthy();
  });

  test('the logs dialog shows the tool lines, or the error', async () => {
    let fail = false;
    const bridge = mount(
      new FakeBridge({
        list_channels: () => [qq],
        get_channel_logs: () => (fail ? Promise.reject('no such channel') : 'line one\nline two'),
      }),
    );
    fireEvent.click(within(await screen.findByTestId('channel-card-qqbot')).getByTitle('查看日志'));
    expect(screen.getByText('qqbot 日志')).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId('channel-logs-text').textContent).toBe('line one\nline two'));
    expect(bridge.called('get_channel_logs')[0].args).toEqual({ channel: 'qqbot', lines: 100 });
    fail = true;
    fireEvent.click(screen.getByRole('button', { name: '刷新' }));
    const failure = await screen.findByTestId('channel-logs-failure');
    expect(failure.querySelector('.ui-failure-text')!.textContent).toBe('读取日志失败：发生了意外错误');
    expectOnlyBehindDetails(failure, 'channel-logs-failure-detail', 'no such channel');
    expect(screen.queryByTestId('channel-logs-text')).toBeNull();
  });
});

describe('adding a channel', () => {
  beforeEach(() => localStorage.clear());

  test('a QQ bot gets the joined token flag and shows up after the sync', async () => {
    vi.useFakeTimers();
    let listed = 0;
    const bridge = mount(
      new FakeBridge({ list_channels: () => (++listed >= 4 ? [qq] : []), add_channel: () => 'added' }),
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    openConfigure('qqbot');
    expect(screen.getByText('配置 QQ 机器人')).toBeTruthy();
    const add = dialog().getByRole('button', { name: '添加平台' }) as HTMLButtonElement;
    type('appId', '123');
    expect(add.disabled).toBe(true);
    type('appSecret', '  abc ');
    expect(add.disabled).toBe(false);
    fireEvent.click(add);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.called('add_channel')[0].args).toEqual({ channel: 'qqbot', flags: ['--token', '123:abc'] });
    expect(toasts()).toContain('已成功添加 QQ 机器人');
    expect(screen.queryByTestId('add-channel-dialog')).toBeNull();
    expect(screen.getByText('正在等待通道就绪…')).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(screen.getByTestId('channel-card-qqbot')).toBeTruthy();
    expect(screen.queryByText('正在等待通道就绪…')).toBeNull();
    expect(listed).toBe(4);
  });

  test('a channel the tool never lists ends the sync with one reload after eight rounds', async () => {
    vi.useFakeTimers();
    const bridge = mount(new FakeBridge({ list_channels: () => [], add_channel: () => 'added' }));
    await addQqAndLetTheSyncRunOut();
    expect(bridge.called('list_channels').length).toBe(1 + 8 + 1);
    expect(screen.queryByText('正在等待通道就绪…')).toBeNull();
  });

  // The tool took the channel but never listed it: the panel says so instead of showing an empty list,
  // and keeps the way to the channel's log and to another try.
  test.each([
    ['a retry whose sync finds it', 'retry'],
    ['a refresh that lists it', 'refresh'],
  ])('an unconfirmed channel is told, with its log, until %s', async (_, how) => {
    vi.useFakeTimers();
    let listed = false;
    const bridge = mount(
      new FakeBridge({
        list_channels: () => (listed ? [qq] : []),
        add_channel: () => 'added',
        get_channel_logs: () => 'qqbot: bad secret',
      }),
    );
    await addQqAndLetTheSyncRunOut();
    const notice = within(screen.getByTestId('channel-unconfirmed'));
    expect(notice.getByText('Vostrelk 尚未确认 QQ 机器人')).toBeTruthy();
    expect(notice.getByText('通道状态中还没有出现这个平台，可以查看日志了解原因，或稍后重试')).toBeTruthy();
    expect(screen.queryByText('还没有接入任何消息平台')).toBeNull();

    fireEvent.click(notice.getByRole('button', { name: '查看日志' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId('channel-logs-text').textContent).toBe('qqbot: bad secret');
    expect(bridge.called('get_channel_logs')[0].args).toEqual({ channel: 'qqbot', lines: 100 });
    fireEvent.keyDown(document.body, { key: 'Escape' });

    listed = true;
    if (how === 'retry') {
      fireEvent.click(notice.getByRole('button', { name: '重试' }));
      expect(screen.queryByTestId('channel-unconfirmed')).toBeNull();
      expect(screen.getByText('正在等待通道就绪…')).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(2000));
    } else {
      fireEvent.click(screen.getByRole('button', { name: '刷新' }));
      await act(() => vi.advanceTimersByTimeAsync(0));
    }
    expect(screen.getByTestId('channel-card-qqbot')).toBeTruthy();
    expect(screen.queryByTestId('channel-unconfirmed')).toBeNull();
  });

  test('WeChat: a plugin already listed is not installed again, but is enabled before the terminal opens', async () => {
    const bridge = mount(
      new FakeBridge({ list_channels: () => [], list_plugins: () => ({ plugins: [{ id: 'vostrelk-weixin' }] }) }),
    );
    openConfigure('wechatbot');
    expect(screen.getByText('此平台需要安装插件 @tencent-weixin/vostrelk-weixin，将自动安装')).toBeTruthy();
    expect(screen.getByText('此平台需要交互式登录（如扫码），添加后将自动打开终端完成认证。')).toBeTruthy();
    fireEvent.click(dialog().getByRole('button', { name: '添加平台' }));
    await waitFor(() => expect(toasts()).toContain('登录终端已打开，请在终端窗口中完成认证'));
    const steps = [
      'get_vostrelk_version',
      'list_plugins',
      'install_channel_plugin',
      'enable_channel_plugin',
      'launch_channel_login',
    ];
    const order = bridge.calls.map((c) => c.cmd).filter((c) => steps.includes(c));
    expect(order).toEqual(['get_vostrelk_version', 'list_plugins', 'enable_channel_plugin', 'launch_channel_login']);
    expect(bridge.called('enable_channel_plugin')[0].args).toEqual({ id: 'vostrelk-weixin' });
    expect(bridge.called('launch_channel_login')[0].args).toEqual({ channel: 'vostrelk-weixin' });
  });

  test.each([
    ['2026.3.2', []],
    ['2026.2.9', ['install_channel_plugin']],
  ])('Feishu built in since 2026.3.1, tool at %s: installs %j, then writes its configuration', async (v, extra) => {
    const plugins = { feishu: { package: '@vostrelk/feishu', pluginId: 'feishu', builtinSince: '2026.3.1' } };
    localStorage.setItem(
      StorageKeys.remoteConfigCache,
      JSON.stringify({ data: { deploy: { plugins } }, fetchedAt: Date.now() }),
    );
    const bridge = mount(new FakeBridge({ list_channels: () => [], get_vostrelk_version: () => `vostrelk ${v}` }));
    openConfigure('feishu');
    type('appId', 'cli_a');
    type('appSecret', 's3');
    fireEvent.click(dialog().getByRole('button', { name: '添加平台' }));
    await waitFor(() => expect(toasts()).toContain('已成功添加 飞书机器人'));
    const cmds = bridge.calls
      .map((c) => c.cmd)
      .filter((c) => ['install_channel_plugin', 'write_channel_config'].includes(c));
    expect(cmds).toEqual([...extra, 'write_channel_config']);
    expect(bridge.called('write_channel_config')[0].args).toEqual({
      channel: 'feishu',
      config: { enabled: true, accounts: { default: { appId: 'cli_a', appSecret: 's3' } } },
    });
  });

  test('a failed plugin installation stops before any configuration is written', async () => {
    const bridge = mount(
      new FakeBridge({ list_channels: () => [], install_channel_plugin: () => Promise.reject('npm: 404') }),
    );
    openConfigure('feishu');
    type('appId', 'a');
    type('appSecret', 'b');
    fireEvent.click(dialog().getByRole('button', { name: '添加平台' }));
    await expectFailureToast('插件安装失败: 服务器上没有找到所需的文件 (404)', 'npm: 404');
    expect(bridge.called('write_channel_config')).toEqual([]);
    expect(screen.getByTestId('add-channel-dialog')).toBeTruthy();
  });

  test('without a deployed tool the addition fails with the tool error; closing forgets the form', async () => {
    mount(
      new FakeBridge({
        list_channels: () => Promise.reject('vostrelk not found'),
        get_vostrelk_version: () => Promise.reject('vostrelk not found'),
        add_channel: () => Promise.reject('vostrelk not found'),
      }),
    );
    openConfigure('qqbot');
    type('appId', '1');
    type('appSecret', 'secret');
    fireEvent.click(screen.getByRole('button', { name: 'show' }));
    fireEvent.click(dialog().getByRole('button', { name: '添加平台' }));
    await expectFailureToast('添加失败: 发生了意外错误', 'vostrelk not found');
    // Opening the toast's 详情 is no press beside the form: the form stays, as typed.
    const summary = document.querySelector<HTMLElement>('[data-sonner-toast] summary')!;
    // The toast takes the pointer as a press begins; the test's document has no pointer to take.
    summary.setPointerCapture = () => undefined;
    fireEvent.pointerDown(summary);
    fireEvent.click(summary);
    expect(screen.getByTestId('add-channel-dialog')).toBeTruthy();
    expect((screen.getByTestId('channel-field-appId') as HTMLInputElement).value).toBe('1');
    fireEvent.click(dialog().getByRole('button', { name: '取消' }));
    fireEvent.click(screen.getByRole('button', { name: '+ 添加平台' }));
    expect(screen.getByText('选择消息平台')).toBeTruthy();
    fireEvent.click(screen.getByTestId('channel-option-qqbot'));
    expect((screen.getByTestId('channel-field-appSecret') as HTMLInputElement).value).toBe('');
    expect((screen.getByTestId('channel-field-appSecret') as HTMLInputElement).type).toBe('password');
  });

  test('a coming-soon platform only says so', async () => {
    mount(new FakeBridge({ list_channels: () => [] }));
    fireEvent.click(await screen.findByRole('button', { name: '+ 添加平台' }));
    fireEvent.click(screen.getByTestId('channel-option-dingtalk'));
    await waitFor(() => expect(toasts()).toContain('该平台即将上线，敬请期待'));
    expect(screen.getByText('选择消息平台')).toBeTruthy();
  });
});
