import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { setBridgeForTests } from '../bridge/ipc';
import { appActions } from '../features/app/appStore';
import { useDeployStore } from '../features/deploy/deployStore';
import { useCliUpgradeStore } from '../features/updates/cliUpgradeStore';
import { FragmentMergeDialog } from '../features/token/FragmentMergeDialog';
import { resetTokenStoreForTests, useTokenStore } from '../features/token/tokenStore';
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

const nowS = () => Math.floor(Date.now() / 1000);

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
