import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { giveElementsBoxes } from '../../test/layoutBoxes';
import { seedStores } from '../../test/mountApp';
import { FragmentMergeDialog } from './FragmentMergeDialog';
import { PlatformBalanceCard } from './PlatformBalanceCard';
import { PurchaseRecordsDialog } from './PurchaseRecordsDialog';
import type { PurchaseRecord } from './tokenApi';
import {
  balanceNotice,
  chipPlan,
  configureErrorText,
  isBalanceStale,
  pickRecommendedModel,
  ratioLabel,
  recordSource,
  sortModels,
} from './tokenRules';
import { resetTokenStoreForTests, tokenActions, tokenState, useTokenStore } from './tokenStore';

giveElementsBoxes();

const signedIn = { userToken: 'ut-1', pcid: 'pc-1', memberId: 42, serverDeviceId: 7, isLoggedIn: true };
const balanceAnswer = (o: Record<string, unknown> = {}) => ({
  balance: 123456.4,
  usedQuota: 1000,
  currentUsedQuota: 1000,
  currentExpiredTime: 0,
  fragmentQuota: 0,
  isFragmentActive: false,
  fragmentTokens: [],
  totalValidTokens: 1,
  ...o,
});
const rec = (token_id: number, status: string, o: Partial<PurchaseRecord> = {}): PurchaseRecord => ({
  token_id,
  name: `pack_${token_id}`,
  grant_type: 'purchase',
  status,
  remain_quota: 1000,
  used_quota: 500,
  created_time: 1767225600,
  expired_time: 1798761600,
  ...o,
});

function platform(o: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  return new FakeBridge({
    token_check_bridge_health: () => true,
    token_has_stored_token: () => true,
    token_get_balance: () => balanceAnswer(),
    token_get_models: () => ({ data: [{ id: 'm-a', model_ratio: 1 }] }),
    token_get_purchase_history: () => ({ records: [rec(1, 'active')] }),
    platform_auto_configure: () => ({ success: true, model_count: 1, default_model: 'm-a' }),
    ...o,
  });
}

beforeEach(() => {
  seedStores({ app: signedIn });
  resetTokenStoreForTests();
  sessionStorage.clear();
});
afterEach(() => {
  cleanup();
  setBridgeForTests(undefined);
  vi.useRealTimers();
});

describe('balance notice', () => {
  const base = {
    isLoading: false,
    balance: 0,
    fragmentQuota: 0,
    isFragmentActive: false,
    usedQuota: 0,
    recordCount: 0,
  };
  it.each([
    ['balance 0 with fragment quota 300', { fragmentQuota: 300 }, 'fragment'],
    ['nothing left, nothing used, no records', {}, 'no_quota'],
    ['nothing left, some used', { usedQuota: 10 }, 'quota_exhausted'],
    ['nothing left, a record exists', { recordCount: 1 }, 'quota_exhausted'],
    ['balance above 0 on a nearly used token', { balance: 50, isFragmentActive: true }, 'fragment'],
    ['balance above 0', { balance: 50 }, null],
    ['still loading', { isLoading: true }, null],
  ])('%s', (_n, o, want) => {
    expect(balanceNotice({ ...base, ...o })).toBe(want);
  });

  it.each([
    [{ balance: 0, fragmentQuota: 300 }, '额度即将耗尽', '暂无 AI 额度'],
    [{ balance: 0, usedQuota: 0 }, '暂无 AI 额度', '额度即将耗尽'],
    [{ balance: 0, usedQuota: 5 }, 'AI 额度已用完', '暂无 AI 额度'],
  ])('the card shows the notice for %o', async (b, shown, absent) => {
    setBridgeForTests(platform({ token_get_balance: () => balanceAnswer(b), token_get_purchase_history: () => ({}) }));
    useTokenStore.setState({ bridgeAvailable: true, hasToken: false });
    render(<PlatformBalanceCard />);
    await waitFor(() => expect(screen.getByTestId('platform-notice').textContent).toContain(shown));
    expect(screen.getByTestId('platform-card').textContent).not.toContain(absent);
  });
});

describe('balance reuse and refresh', () => {
  it.each([
    [60_000, false, false],
    [121_000, false, true],
    [10_000, true, true],
  ])('%i ms after the load, conversed %s: stale %s', (age, conversed, stale) => {
    expect(isBalanceStale(1_000_000, conversed, 1_000_000 + age)).toBe(stale);
  });

  it('a card mounted within two minutes of the last load, with no chat since, sends no balance request', async () => {
    const bridge = platform();
    setBridgeForTests(bridge);
    useTokenStore.setState({ bridgeAvailable: true, hasToken: true, lastBalanceFetchedAt: Date.now() - 60_000 });
    render(<PlatformBalanceCard />);
    await act(async () => {});
    expect(bridge.called('token_get_balance')).toHaveLength(0);
  });

  it('a chat since the last load reloads the balance silently when the window shows again', async () => {
    const bridge = platform();
    setBridgeForTests(bridge);
    useTokenStore.setState({ bridgeAvailable: true, hasToken: true, lastBalanceFetchedAt: Date.now() });
    render(<PlatformBalanceCard />);
    await act(async () => {});
    expect(bridge.called('token_get_balance')).toHaveLength(0);
    act(() => tokenActions().markConversed());
    await act(async () => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await waitFor(() => expect(bridge.called('token_get_balance')).toHaveLength(1));
    expect(tokenState().conversedSinceLastFetch).toBe(false);
    expect(tokenState().isLoading).toBe(false);
  });

  it('a second refresh within 30 seconds does nothing and the button shows the seconds left', async () => {
    const bridge = platform();
    setBridgeForTests(bridge);
    useTokenStore.setState({ bridgeAvailable: true, hasToken: true, lastBalanceFetchedAt: Date.now() });
    render(<PlatformBalanceCard />);
    const button = () => screen.getByTestId('platform-refresh') as HTMLButtonElement;
    await screen.findByTestId('platform-refresh');
    await act(async () => {
      fireEvent.click(button());
    });
    await waitFor(() => expect(button().textContent).toBe('30'));
    expect(button().getAttribute('title')).toBe('30s 后可刷新');
    expect(button().disabled).toBe(true);
    fireEvent.click(button());
    await waitFor(() => expect(button().textContent).toBe('29'));
    expect(button().getAttribute('title')).toBe('29s 后可刷新');
    expect(bridge.called('token_get_balance')).toHaveLength(1);
  });
});

describe('a failing balance read', () => {
  const fail = (body: string) => () => {
    throw body;
  };
  const refused = (status: number, body: string) =>
    JSON.stringify({
      code: 'BRIDGE_UNAVAILABLE',
      message: `获取 current-token 失败 (${status}): ${body}`,
      retryable: true,
      status,
    });
  const unreadable = '{"code":"BRIDGE_UNAVAILABLE","message":"解析 current-token 响应失败: bad","retryable":true}';
  const cases: [string, string, string, string][] = [
    ['the bridge answers 500', refused(500, 'oops'), 'failed', 'AI 额度加载失败'],
    // The status decides, not what the peer's own body says.
    ['the bridge answers 500 quoting a 401', refused(500, 'upstream said (401)'), 'failed', 'AI 额度加载失败'],
    ['the bridge answers an unreadable body', unreadable, 'failed', 'AI 额度加载失败'],
    ['the bridge answers 401', refused(401, 'denied'), 'auth', '登录已过期，请重新登录'],
    ['the bridge answers 403', refused(403, 'forbidden'), 'auth', '登录已过期，请重新登录'],
  ];

  it.each(cases)(
    '%s after a good read: the last figures stay, marked, and nothing is set up again',
    async (_n, body, kind, title) => {
      const bridge = platform({ token_get_balance: () => balanceAnswer({ balance: 5000, usedQuota: 20 }) });
      setBridgeForTests(bridge);
      useTokenStore.setState({ bridgeAvailable: true, hasToken: true });
      render(<PlatformBalanceCard />);
      await act(async () => {
        await tokenActions().fetchBalance();
      });
      bridge.on('token_get_balance', fail(body));
      await act(async () => {
        fireEvent.click(screen.getByTestId('platform-refresh'));
      });
      const error = await screen.findByTestId('platform-balance-error');
      expect(error.getAttribute('data-kind')).toBe(kind);
      expect(error.textContent).toContain(title);
      expect(screen.getByTestId('platform-balance').textContent).toBe('5,000 tokens');
      expect(screen.getByTestId('platform-last-known').textContent).toBe('上次获取的数据');
      expect(screen.getByTestId('platform-card').textContent).not.toContain('AI 额度已用完');
      expect(screen.queryByTestId('platform-notice')).toBeNull();
      expect(!!screen.queryByTestId('platform-relogin')).toBe(kind === 'auth');
      expect(tokenState().hasToken).toBe(true);
      expect(bridge.called('platform_auto_configure')).toHaveLength(0);
    },
  );

  it.each(cases)('%s on the first read: no zero balance, and 重试 reads again', async (_n, body, kind) => {
    const bridge = platform({ token_get_balance: fail(body) });
    setBridgeForTests(bridge);
    useTokenStore.setState({ bridgeAvailable: true, hasToken: true, lastBalanceFetchedAt: 0 });
    render(<PlatformBalanceCard />);
    await act(async () => {
      await tokenActions().fetchBalance();
    });
    expect((await screen.findByTestId('platform-balance-error')).getAttribute('data-kind')).toBe(kind);
    expect(screen.getByTestId('platform-balance').textContent).toBe('—');
    expect(screen.getByTestId('platform-card').textContent).not.toContain('0 tokens');
    bridge.on('token_get_balance', () => balanceAnswer({ balance: 700 }));
    await act(async () => {
      fireEvent.click(screen.getByTestId('platform-retry'));
    });
    await waitFor(() => expect(screen.getByTestId('platform-balance').textContent).toBe('700 tokens'));
    expect(screen.queryByTestId('platform-balance-error')).toBeNull();
    expect(bridge.called('platform_auto_configure')).toHaveLength(0);
  });

  it('重试 that has to wait tells its own wait', async () => {
    setBridgeForTests(platform({ token_get_balance: fail(refused(500, 'oops')) }));
    useTokenStore.setState({ bridgeAvailable: true, hasToken: true, balance: 900, lastBalanceFetchedAt: 1 });
    render(<PlatformBalanceCard />);
    await screen.findByTestId('platform-balance-error');
    expect(screen.getByTestId('platform-retry').textContent).toBe('重试');
    await act(async () => fireEvent.click(screen.getByTestId('platform-refresh')));
    const retry = await screen.findByTestId('platform-retry');
    expect(retry).toHaveProperty('disabled', true);
    expect(retry.textContent).toMatch(/^\d+s 后可重试$/);
  });

  it('a failing purchase history keeps the last good list, marked as such, and says why', async () => {
    const bridge = platform();
    setBridgeForTests(bridge);
    await act(async () => tokenActions().fetchPurchaseHistory(42));
    bridge.on('token_get_purchase_history', () =>
      Promise.reject('Connection failed: Failed to connect to 127.0.0.1 port 9'),
    );
    await act(async () => tokenActions().fetchPurchaseHistory(42));
    render(<PurchaseRecordsDialog open onClose={() => undefined} />);
    const notice = screen.getByTestId('purchase-records-error');
    expect(notice.querySelector('p')!.textContent).toBe('购买记录获取失败：无法连接到服务器');
    expect(notice.textContent).toContain('上次获取的数据');
    expect(notice.querySelector('details')!.open).toBe(false);
    expect(screen.getByTestId('purchase-records').querySelectorAll('tbody tr')).toHaveLength(1);
    bridge.on('token_get_purchase_history', () => ({ records: [rec(1, 'active')] }));
    await act(async () => tokenActions().fetchPurchaseHistory(42));
    expect(screen.queryByTestId('purchase-records-error')).toBeNull();
  });

  it('a silent reload that fails marks the figures too', async () => {
    setBridgeForTests(platform({ token_get_balance: fail(refused(500, 'oops')) }));
    useTokenStore.setState({ bridgeAvailable: true, hasToken: true, balance: 900, lastBalanceFetchedAt: 1 });
    render(<PlatformBalanceCard />);
    expect((await screen.findByTestId('platform-balance-error')).getAttribute('data-kind')).toBe('failed');
    expect(screen.getByTestId('platform-balance').textContent).toBe('900 tokens');
  });
});

describe('models', () => {
  const models = Array.from({ length: 13 }, (_, i) => ({ id: `model-${i + 1}`, model_ratio: 1 }));

  it('13 models show 12 chips and +1, then all 13 and 收起', async () => {
    setBridgeForTests(platform());
    useTokenStore.setState({ bridgeAvailable: true, hasToken: true, lastBalanceFetchedAt: Date.now(), models });
    render(<PlatformBalanceCard />);
    const chips = await screen.findByTestId('platform-models');
    expect(chips.querySelectorAll('.tk-chip:not(.tk-chip-toggle)')).toHaveLength(12);
    fireEvent.click(screen.getByText('+1'));
    expect(chips.querySelectorAll('.tk-chip:not(.tk-chip-toggle)')).toHaveLength(13);
    fireEvent.click(screen.getByText('收起'));
    expect(chips.querySelectorAll('.tk-chip:not(.tk-chip-toggle)')).toHaveLength(12);
    expect(chipPlan(models.slice(0, 12), false).toggle).toBeNull();
  });

  it('orders by the pinned id, the order list, then ids descending with numbers compared as numbers', () => {
    const ids = ['m-2', 'm-10', 'm-9', 'x'].map((id) => ({ id }));
    expect(sortModels(ids).map((m) => m.id)).toEqual(['x', 'm-10', 'm-9', 'm-2']);
    expect(sortModels(ids, 'm-2', ['m-9']).map((m) => m.id)).toEqual(['m-2', 'm-9', 'x', 'm-10']);
  });

  const tiers = [
    { min_quota: 0, default: 'cheap' },
    { min_quota: 1000, default: 'rich' },
  ];
  it.each([
    [5000, ['cheap', 'rich'], 'rich'],
    [0, ['cheap', 'rich'], 'cheap'],
    [5000, ['cheap'], 'cheap'],
    [0, ['rich'], null],
  ])('balance %i over %o pins %s', (balance, ids, want) => {
    expect(pickRecommendedModel(balance, ids, tiers)).toBe(want);
  });

  it.each([
    [{ id: 'a' }, null],
    [{ id: 'a', model_ratio: 2 }, '×2'],
    [{ id: 'a', model_ratio: 0.25 }, '×0.3'],
    [{ id: 'a', model_ratio: 1, billing_mode: 'tiered_expr', min_ratio: 0.5, max_ratio: 2 }, '×0.5~2'],
    [{ id: 'a', model_ratio: 1, billing_mode: 'tiered_expr', min_ratio: 0.5 }, '×1'],
  ])('ratio of %o is %s', (m, want) => {
    expect(ratioLabel(m)?.label ?? null).toBe(want);
  });
});

describe('purchase records', () => {
  it('only expired records: the valid table is empty and the toggle counts them', () => {
    useTokenStore.setState({ purchaseHistory: [rec(1, 'expired'), rec(2, 'consumed'), rec(3, 'disabled')] });
    render(<PurchaseRecordsDialog open onClose={() => undefined} />);
    const dialog = screen.getByTestId('purchase-records');
    expect(dialog.querySelectorAll('tbody tr')).toHaveLength(0);
    fireEvent.click(screen.getByText('已失效记录 (3)'));
    const rows = dialog.querySelectorAll('table[data-faded] tbody tr');
    expect(rows).toHaveLength(3);
    expect(rows[2].textContent).toContain('已退款');
  });

  it('a row shows its source, amounts, dates and status', () => {
    useTokenStore.setState({
      purchaseHistory: [
        rec(1, 'active', { grant_type: 'initial', remain_quota: 1500, used_quota: 500, expired_time: 0 }),
        rec(2, 'mystery', { name: 'Gold', expired_time: null, created_time: '2026-02-03' }),
      ],
    });
    render(<PurchaseRecordsDialog open onClose={() => undefined} />);
    const [first] = screen.getByTestId('purchase-records').querySelectorAll('tbody tr');
    expect([...first.querySelectorAll('td')].map((c) => c.textContent)).toEqual([
      '注册赠送',
      '1,500 / 2,000',
      '2026-01-01',
      '永久',
      '有效',
    ]);
    expect(screen.queryByText(/已失效记录/)).toBeNull();
  });
  it('ten thousand records: the dialog draws the rows near the view, the table keeps their height', () => {
    useTokenStore.setState({ purchaseHistory: Array.from({ length: 10000 }, (_, i) => rec(i + 1, 'active')) });
    render(<PurchaseRecordsDialog open onClose={() => undefined} />);
    const dialog = screen.getByTestId('purchase-records');
    const drawn = dialog.querySelectorAll('tbody tr:not(.vr-spacer)');
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn[0].textContent).toContain(recordSource(rec(1, 'active')));
    const spacer = dialog.querySelector<HTMLElement>('tbody tr.vr-spacer');
    expect(Number.parseFloat(spacer?.style.height ?? '0')).toBeGreaterThan(1000);
  });
});

describe('fragment merge', () => {
  const fragments = [
    { token_id: 11, name: 'frag-a', remain_quota: 120 },
    { token_id: 12, name: 'frag-b', remain_quota: 80 },
  ];

  it('two fragment tokens: count 2, summed quota, and 合并 merges only the first', async () => {
    const bridge = platform({ token_merge_fragment: () => null });
    setBridgeForTests(bridge);
    useTokenStore.setState({
      showFragmentDialog: true,
      fragmentTokens: fragments,
      purchaseHistory: [rec(11, 'nearly_consumed'), rec(5, 'active'), rec(6, 'expired')],
    });
    render(<FragmentMergeDialog />);
    const dialog = screen.getByTestId('fragment-merge');
    expect(dialog.textContent).toContain('有 2 个 Token 包剩余额度不足，共计 200 额度。');
    expect(dialog.textContent).toContain('额度不足提醒');
    const merge = screen.getByTestId('fragment-merge-btn') as HTMLButtonElement;
    expect(merge.disabled).toBe(true);
    const choices = dialog.querySelectorAll('input[type=radio]');
    expect(choices).toHaveLength(1);
    fireEvent.click(choices[0]);
    await act(async () => {
      fireEvent.click(merge);
    });
    await waitFor(() => expect(tokenState().showFragmentDialog).toBe(false));
    expect(bridge.called('token_merge_fragment').map((c) => c.args)).toEqual([
      { sourceTokenId: 11, targetTokenId: 5, memberId: 42 },
    ]);
    expect(bridge.called('token_get_purchase_history')).toHaveLength(1);
    expect(sessionStorage.getItem('fragment_dialog_dismissed')).toBeNull();
  });

  it('opened before the purchase history was read, the dialog reads it and names the token as it will later', async () => {
    const bridge = platform({
      token_get_purchase_history: () => ({
        records: [rec(11, 'nearly_consumed', { name: 'pack_202605' }), rec(5, 'active')],
      }),
    });
    setBridgeForTests(bridge);
    useTokenStore.setState({ showFragmentDialog: true, fragmentTokens: [{ ...fragments[0], name: 'pack_202605' }] });
    render(<FragmentMergeDialog />);
    const dialog = screen.getByTestId('fragment-merge');
    expect(dialog.textContent).not.toContain('pack_202605');
    await waitFor(() => expect(dialog.textContent).toMatch(/「Token 包 \(.+\)」剩余 120 额度/));
    expect(dialog.textContent).not.toContain('pack_202605');
    expect(bridge.called('token_get_purchase_history')).toHaveLength(1);
  });

  it('a failed merge keeps the dialog open and the error text', async () => {
    setBridgeForTests(
      platform({
        token_merge_fragment: () => {
          throw '{"code":"BRIDGE_UNAVAILABLE","message":"合并失败","retryable":true}';
        },
      }),
    );
    useTokenStore.setState({
      showFragmentDialog: true,
      fragmentTokens: fragments.slice(0, 1),
      purchaseHistory: [rec(5, 'active')],
    });
    render(<FragmentMergeDialog />);
    expect(screen.getByTestId('fragment-merge').textContent).toContain('「frag-a」剩余 120 额度，低于最低调用阈值。');
    fireEvent.click(screen.getByRole('radio'));
    await act(async () => {
      fireEvent.click(screen.getByTestId('fragment-merge-btn'));
    });
    expect(tokenState().showFragmentDialog).toBe(true);
    expect(tokenState().error).toBe('合并失败');
    expect(screen.getByTestId('fragment-merge-error').textContent).toBe('合并失败：合并失败');
  });

  it('closing by the overlay dismisses it until the application exits', async () => {
    setBridgeForTests(platform({ token_get_purchase_history: () => ({ records: [] }) }));
    useTokenStore.setState({ showFragmentDialog: true, fragmentTokens: fragments, purchaseHistory: [] });
    render(<FragmentMergeDialog />);
    expect(screen.getByTestId('fragment-merge').textContent).toContain('当前没有可接收合并的有效 Token 包');
    expect(screen.queryByTestId('fragment-merge-btn')).toBeNull();
    const overlay = document.querySelector('.ui-backdrop') as HTMLElement;
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
      fireEvent.pointerDown(overlay);
    });
    await waitFor(() => expect(tokenState().showFragmentDialog).toBe(false));
    expect(sessionStorage.getItem('fragment_dialog_dismissed')).toBe('1');
  });
});

describe('availability and configuration', () => {
  it('a bridge that is down shows the unavailable box, never a blank card', async () => {
    setBridgeForTests(
      platform({
        token_check_bridge_health: () => {
          throw 'connection refused';
        },
      }),
    );
    render(<PlatformBalanceCard />);
    expect((await screen.findByTestId('platform-unavailable')).textContent).toContain('内置 AI 平台暂时不可用');
    expect(tokenState().bridgeAvailable).toBe(false);
  });

  it('without a key the card configures once, then loads balance and models', async () => {
    const bridge = platform();
    setBridgeForTests(bridge);
    render(<PlatformBalanceCard />);
    await waitFor(() => expect(screen.getByTestId('platform-balance').textContent).toBe('123,456 tokens'));
    expect(bridge.called('platform_auto_configure').map((c) => c.args)).toEqual([
      { userToken: 'ut-1', pcid: 'pc-1', memberId: 42, deviceId: 7 },
    ]);
    expect(bridge.called('token_get_models')).toHaveLength(1);
    expect(bridge.called('token_get_purchase_history')[0].args).toEqual({ memberId: 42, deviceId: null });
  });

  it('a failed balance load empties the figures and counts as no key', async () => {
    setBridgeForTests(
      platform({
        token_get_balance: () => {
          throw '{"code":"TOKEN_NOT_FOUND","message":"无","retryable":false}';
        },
      }),
    );
    useTokenStore.setState({ balance: 99, hasToken: true });
    await tokenActions().fetchBalance();
    expect(tokenState()).toMatchObject({ balance: 0, hasToken: false, error: '无', currentExpiredTime: -1 });
  });

  it.each([
    ['{"code":"TOKEN_NOT_FOUND","message":"x","retryable":false}', '未找到可用的 AI 令牌，请稍后重试或联系客服'],
    [
      '{"code":"BRIDGE_UNAVAILABLE","message":"x","retryable":true}',
      'AI 服务暂时无法连接，请稍后重试。若问题持续，请联系客服',
    ],
    ['{"code":"NETWORK_ERROR","message":"x","retryable":true}', '网络连接失败，请检查网络后重试'],
    ['{"code":"AUTH_FAILED","message":"x","retryable":false}', '账号验证失败，请重新登录后再试'],
    ['{"code":"INTERNAL_ERROR","message":"内部错误","retryable":false}', '内部错误'],
    ['{"message":"只有消息"}', '只有消息'],
    ['创建 HTTP 客户端失败: x', '创建 HTTP 客户端失败: x'],
  ])('configuration error %s reads %s', async (raw, text) => {
    const { t } = await import('../i18n/store');
    expect(configureErrorText(t, raw).text).toBe(text);
  });
});
