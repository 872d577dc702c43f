import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { setBridgeForTests } from '../bridge/ipc';
import { appActions } from '../features/app/appStore';
import { useDeployStore } from '../features/deploy/deployStore';
import { useCliUpgradeStore } from '../features/updates/cliUpgradeStore';
import { FragmentMergeDialog } from '../features/token/FragmentMergeDialog';
import { resetTokenStoreForTests, useTokenStore } from '../features/token/tokenStore';
import { ChannelLogsDialog } from '../features/channels/ChannelLogsDialog';
import { AutoStartBanner } from '../features/dashboard/AutoStartBanner';
import { openCliTools } from '../features/dashboard/chatFlows';
import { dashActions } from '../features/dashboard/dashboardStore';
import { savePort } from '../features/dashboard/gatewayFlows';
import { resetPlatformSetup, runPlatformAutoConfigure } from '../features/token/platformSetup';
import { PlatformSetupView } from '../features/token/PlatformSetupView';
import { ErrorBoundary } from './ErrorBoundary';
import { expectConsoleError } from '../test/consoleGuard';
import { FakeBridge } from '../test/fakeBridge';
import { mountApp, seedStores } from '../test/mountApp';

// What a person reads without opening anything: the disclosure's content left out, its label kept.
function visible(el: Element): string {
  const copy = el.cloneNode(true) as Element;
  copy.querySelectorAll('details > :not(summary)').forEach((n) => n.remove());
  return copy.textContent ?? '';
}

const PARSE =
  "Failed to parse response: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'";
const CUT = 'transfer closed with 22656445 bytes remaining to read';
const DIGESTS =
  'SHA256 mismatch: expected 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08, got e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 from http://127.0.0.1:4873/vostrelk/-/vostrelk-2.0.0.tgz';
const HOME_PATH = '/home/someone/.vostrelk/app_settings.json: Is a directory (os error 21)';

const SPAWN =
  'Error: spawn /home/someone/.vostrelk/node/bin/vostrelk ENOENT at ChildProcess._handle.onexit (node:internal/child_process:285:19)';
const BUSY = 'Gateway start failed: Error: listen EADDRINUSE: address already in use 127.0.0.1:18789 after 3 attempts';
const DENIED = "rm: cannot remove '/home/someone/.vostrelk/node/lib/node_modules': Permission denied";
const BAD_GATEWAY =
  'Bridge request failed (502): <html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>';
const CRASH =
  "Cannot read properties of undefined (reading 'map') at SkillGrid (http://127.0.0.1:5173/src/features/skills/SkillGrid.tsx:41:22)";

const nowS = () => Math.floor(Date.now() / 1000);

// The error toast the toaster draws, found once it is there.
const errorToast = () =>
  waitFor(() => {
    const el = document.querySelector<HTMLElement>('[data-sonner-toast][data-type="error"]');
    expect(el, 'an error toast').not.toBeNull();
    return el!;
  });

function Crash(): never {
  throw new Error(CRASH);
}

const views: [string, () => Promise<Element>, string, string][] = [
  [
    'the sign-in notice after a failing base-information request',
    async () => {
      await mountApp({ bridge: new FakeBridge({ get_base_info: () => Promise.reject(PARSE) }) });
      await act(async () => appActions().handleLoginSuccess('tk', nowS() + 3600));
      return screen.findByTestId('sign-in-notice-message');
    },
    PARSE,
    '获取用户信息失败：服务器返回的内容无法识别，请重新登录',
  ],
  [
    'the deploy failure of a cut download',
    async () => {
      await mountApp({ route: '/deploy' });
      const failureTries = [{ source: 'deploy.source_mirror', error: CUT }];
      act(() => useDeployStore.setState({ runStatus: 'failed', failure: 'Node.js 下载失败', failureTries }));
      return screen.findByTestId('failure-cause');
    },
    CUT,
    'Node.js 下载失败镜像源：下载中断，文件不完整请检查网络连接后点击「重新部署」',
  ],
  [
    'the tool-upgrade failure with two digests and the registry address',
    async () => {
      await mountApp();
      act(() => useCliUpgradeStore.setState({ phase: 'error', errorMessage: `Vostrelk npm 升级失败: ${DIGESTS}` }));
      return screen.findByTestId('cli-upgrade-error');
    },
    DIGESTS,
    'Vostrelk npm 升级失败：文件校验未通过，下载的文件可能已损坏',
  ],
  [
    'the fragment merge refused by the service',
    async () => {
      seedStores({ app: { userToken: 'ut-1', pcid: 'pc-1', memberId: 42, isLoggedIn: true } });
      resetTokenStoreForTests();
      setBridgeForTests(
        new FakeBridge({
          token_merge_fragment: () =>
            Promise.reject('合并 token 失败 (500): upstream merge service broken, retry later'),
        }),
      );
      useTokenStore.setState({
        showFragmentDialog: true,
        fragmentTokens: [{ token_id: 11, name: 'frag-a', remain_quota: 120 }],
        purchaseHistory: [
          {
            token_id: 5,
            name: 'pack_5',
            grant_type: 'purchase',
            status: 'active',
            remain_quota: 1000,
            used_quota: 0,
            created_time: 1767225600,
            expired_time: 1798761600,
          },
        ],
      });
      render(<FragmentMergeDialog />);
      fireEvent.click(screen.getByRole('radio'));
      await act(async () => fireEvent.click(screen.getByTestId('fragment-merge-btn')));
      return screen.findByTestId('fragment-merge-error');
    },
    'upstream merge service broken, retry later',
    '合并失败：合并 token 失败：服务器返回错误 (500)',
  ],
  [
    'the settings page whose file is a folder',
    async () => {
      expectConsoleError('保存失败');
      await mountApp({
        route: '/settings',
        bridge: new FakeBridge({
          'plugin:autostart.is_enabled': () => false,
          get_app_settings: () => ({ close_to_tray: false, news_push_enabled: true }),
          set_app_setting: () => Promise.reject(`设置文件无法读取，本次更改未保存: ${HOME_PATH}`),
        }),
      });
      const sw = () => screen.getByRole('switch', { name: '退出最小化到托盘' }) as HTMLInputElement;
      await waitFor(() => expect(sw().disabled).toBe(false));
      fireEvent.click(sw());
      return screen.findByTestId('settings-save-error');
    },
    HOME_PATH,
    '设置保存失败：设置文件无法读取，本次更改未保存',
  ],
  [
    "the auto-start banner naming the last try's failure",
    async () => {
      await mountApp();
      act(() => dashActions().patchAutoStart({ trying: true, attempt: 2, lastError: BUSY }));
      render(<AutoStartBanner />);
      return screen.findByTestId('auto-start-last-error');
    },
    BUSY,
    '上次错误: 发生了意外错误',
  ],
  [
    "a channel's logs that cannot be read",
    async () => {
      setBridgeForTests(new FakeBridge({ get_channel_logs: () => Promise.reject(SPAWN) }));
      render(<ChannelLogsDialog channel="qqbot" onClose={() => undefined} />);
      return screen.findByTestId('channel-logs-failure');
    },
    SPAWN,
    '读取日志失败：发生了意外错误',
  ],
  [
    'the removal of the old deployment refused by the file system',
    async () => {
      await mountApp({ route: '/deploy' });
      act(() =>
        useDeployStore.setState({ cleanupOpen: true, cleanupText: '旧版环境清理未完全成功', cleanupError: DENIED }),
      );
      return screen.findByTestId('cleanup-failure');
    },
    DENIED,
    '没有访问权限',
  ],
  [
    "the built-in platform's set-up refused by the bridge",
    async () => {
      resetPlatformSetup();
      resetTokenStoreForTests();
      seedStores({ app: { userToken: 'ut-1', pcid: 'pc-1', memberId: 42, isLoggedIn: true } });
      setBridgeForTests(
        new FakeBridge({
          token_get_balance: () => ({ balance: 500, usedQuota: 0 }),
          platform_auto_configure: () => Promise.reject(BAD_GATEWAY),
        }),
      );
      await act(async () => void (await runPlatformAutoConfigure('deploy')));
      render(<PlatformSetupView source="deploy" tag="deploy" />);
      return screen.findByTestId('platform-setup-failure');
    },
    BAD_GATEWAY,
    '服务器返回错误 (502)',
  ],
  [
    'a terminal that does not open, told by a toast',
    async () => {
      await mountApp({ bridge: new FakeBridge({ open_terminal: () => Promise.reject(SPAWN) }) });
      await act(async () => openCliTools());
      return errorToast();
    },
    SPAWN,
    '打开终端失败：发生了意外错误',
  ],
  [
    'a port the back end cannot save, told by a toast',
    async () => {
      await mountApp({
        bridge: new FakeBridge({
          get_config_gateway_port: () => 18789,
          check_port_available: ({ port }) => ({ available: true, suggested_port: port }),
          update_gateway_port: () =>
            Promise.reject(
              'Failed to write /home/someone/.vostrelk/vostrelk.json: No space left on device (os error 28)',
            ),
        }),
      });
      act(() => appActions().updateVostrelkConfig({ gatewayPort: 18800 }));
      await act(async () => savePort());
      return errorToast();
    },
    'Failed to write /home/someone/.vostrelk/vostrelk.json: No space left on device (os error 28)',
    '保存配置失败: 磁盘空间不足',
  ],
  [
    'a page that could not be drawn',
    async () => {
      expectConsoleError(CRASH, 'ErrorBoundary', 'The above error');
      render(
        <ErrorBoundary>
          <Crash />
        </ErrorBoundary>,
      );
      return screen.findByTestId('error-boundary-message');
    },
    CRASH,
    '发生了意外错误',
  ],
];

describe('every failure the user reads says it in Chinese first, the raw text behind a closed 详情', () => {
  test.each(views)('%s', async (_name, show, raw, sentence) => {
    const el = await show();
    const details = el.querySelector('details');
    expect(details).not.toBeNull();
    expect(details!.open).toBe(false);
    expect(details!.querySelector('summary')!.textContent).toBe('详情');
    expect(details!.textContent).toContain(raw);
    const shown = visible(el);
    expect(shown).toBe(`${sentence}详情`);
    expect(shown).not.toContain(raw);
  });
});
