import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { withCredentialStore } from '../../test/fakeCredentials';
import { seedStores } from '../../test/mountApp';
import { reporter } from '../analytics/analytics';
import { appActions, askPcidEarly, useAppStore } from './appStore';
import { mapLoginWay, resetSignInForTests } from './signInFlow';
import { signInProblem } from './signInNotice';

const PCID = 'ABCDEF0123456789ABCDEF0123456789';
const nowS = () => Math.floor(Date.now() / 1000);
let secrets: Map<string, string>;
// The token is in the credential store; local storage must never hold it.
const saved = () => {
  expect(localStorage.getItem('vostrelk_user_token')).toBeNull();
  return {
    way: localStorage.getItem('vostrelk_login_way'),
    token: secrets.get('vostrelk_user_token') ?? null,
    expiry: localStorage.getItem('vostrelk_token_expire_time'),
  };
};
function saveSignIn(token: string, expiry: number, way = '2') {
  localStorage.setItem('vostrelk_login_way', way);
  secrets.set('vostrelk_user_token', token);
  localStorage.setItem('vostrelk_token_expire_time', String(expiry));
}
// Store calls run in turn after the flow has gone on: let them all answer.
const settled = () => new Promise((r) => setTimeout(r, 0));

describe('sign-in flow', () => {
  let bridge: FakeBridge;
  let events: number[];
  beforeEach(() => {
    seedStores();
    events = [];
    vi.spyOn(reporter, 'reportEvent').mockImplementation((id) => void events.push(id));
    bridge = new FakeBridge({
      generate_pcid: () => PCID,
      get_client_device_id: (a) => ({
        device_id: 77,
        member_id: a.userToken ? 42 : 0,
        user_token: a.userToken ? null : 'device-token',
        login_way: 8,
      }),
      get_base_info: (a) => ({
        member_id: 42,
        username: '小明',
        usericon: '',
        login_way: a.userToken === 'tk7' ? 7 : 3,
      }),
      // What a restored sign-in reads next: the account's balance.
      token_get_balance: () => ({ balance: 100, usedQuota: 0 }),
    });
    secrets = withCredentialStore(bridge);
    setBridgeForTests(bridge);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
    setBridgeForTests(undefined);
    localStorage.clear();
  });

  test.each([
    [1, 3],
    [3, 2],
    [7, 4],
    [8, 1],
    [5, 2],
    [0, 2],
  ])('the service login way %i maps to %i', (service, ours) => expect(mapLoginWay(service)).toBe(ours));

  test('without a saved sign-in the device registers in device mode', async () => {
    await appActions().initDevice();
    const s = useAppStore.getState();
    expect(s).toMatchObject({ appStateMachine: 'DEVICE_READY', deviceLoading: false, loginWay: 1, isLoggedIn: false });
    expect(s).toMatchObject({ pcid: PCID, serverDeviceId: 77, userToken: 'device-token' });
    expect(saved().way).toBe('1');
    expect(s.logs[0].message).toBe('设备就绪 (pcid: ABCDEF01...)');
  });

  test('device mode waits for neither the credential store nor the texts', async () => {
    bridge.on('credential_store_read', () => new Promise(() => {}));
    await appActions().initDevice();
    expect(useAppStore.getState()).toMatchObject({
      appStateMachine: 'DEVICE_READY',
      deviceLoading: false,
      loginWay: 1,
    });
    // The store is still read once, at the start, for a later sign-in to find.
    expect(bridge.called('credential_store_read')).toHaveLength(1);
  });

  test('a saved token that has not expired is restored and the platform is configured', async () => {
    saveSignIn('tk', nowS() + 3600);
    await appActions().initDevice();
    const s = useAppStore.getState();
    expect(s).toMatchObject({
      isLoggedIn: true,
      memberId: 42,
      username: '小明',
      userEmail: '小明',
      serverDeviceId: 77,
    });
    expect(bridge.called('platform_auto_configure')[0].args).toEqual({
      userToken: 'tk',
      pcid: PCID,
      memberId: 42,
      deviceId: 77,
    });
    expect(s.logs[0].message).toBe('自动登录成功: 小明');
    expect(bridge.called('get_client_device_id')).toHaveLength(1);
  });

  test.each([
    [
      'an expiry equal to the current second',
      () => saveSignIn('tk', nowS()),
      97,
      '登录已过期，请重新登录',
      null,
      '登录已过期，请重新登录',
    ],
    [
      'a token the service rejects',
      () => saveSignIn('tk', nowS() + 3600),
      97,
      '登录已失效，请重新登录',
      '{"code":-1000,"message":"用户未登录或token已失效"}',
      null,
    ],
    ['a network failure', () => saveSignIn('tk', nowS() + 3600), 98, '验证登录失败，回退到设备模式', 'timed out', null],
  ])('%s removes the saved sign-in and falls back to device mode', async (_n, seed, event, warning, error, notice) => {
    seed();
    if (error) bridge.on('get_base_info', () => Promise.reject(error));
    await appActions().initDevice();
    await settled();
    expect(events).toEqual([event]);
    expect(useAppStore.getState().logs.map((l) => l.message)).toContain(warning);
    expect(useAppStore.getState()).toMatchObject({ isLoggedIn: false, loginWay: 1, appStateMachine: 'DEVICE_READY' });
    expect(saved()).toEqual({ way: '1', token: null, expiry: null });
    expect(signInProblem()).toBe(notice);
  });

  test.each([
    ['tk7', '4', true],
    ['tk', '2', true],
  ])('a sign-in with %s stores login way %s and survives a restart', async (token, way, restored) => {
    await appActions().initDevice();
    await appActions().handleLoginSuccess(token, nowS() + 3600);
    await settled();
    expect(events).toContain(6);
    expect(saved()).toEqual({ way, token, expiry: String(nowS() + 3600) });
    expect(useAppStore.getState()).toMatchObject({ isLoggedIn: true, memberId: 42, loginWay: Number(way) });
    expect(bridge.called('platform_auto_configure')).toHaveLength(1);
    seedStores();
    await appActions().initDevice();
    expect(useAppStore.getState().isLoggedIn).toBe(restored);
  });

  test('an account whose login way maps to 1 is not restored at the next start', async () => {
    bridge.on('get_base_info', () => ({ member_id: 42, username: 'a', login_way: 8 }));
    await appActions().handleLoginSuccess('tk', nowS() + 3600);
    expect(saved().way).toBe('1');
    seedStores();
    await appActions().initDevice();
    expect(useAppStore.getState()).toMatchObject({ isLoggedIn: false, loginWay: 1 });
    expect(bridge.called('get_base_info')).toHaveLength(1);
  });

  test('a failing account read falls back to the device record; a failing auto configuration is only a warning', async () => {
    bridge.on('get_base_info', () => Promise.reject('HTTP 502'));
    bridge.on('platform_auto_configure', () => Promise.reject('{"code":"network"}'));
    await appActions().handleLoginSuccess('tk', nowS() + 3600);
    const s = useAppStore.getState();
    expect(s).toMatchObject({ isLoggedIn: true, memberId: 42, serverDeviceId: 77, loginWay: 2 });
    const msgs = s.logs.map((l) => l.message);
    expect(msgs).toContain('获取用户信息失败: HTTP 502');
    expect(signInProblem()).toBe('获取用户信息失败：服务器返回错误 (502)，请重新登录');
    expect(msgs[0]).toMatch(/^内置平台自动配置失败: /);
  });

  test('a sign-in that ends while the application is open is told when it ends', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await appActions().handleLoginSuccess('tk', nowS() + 90);
      await vi.advanceTimersByTimeAsync(60_000);
      expect(signInProblem()).toBeNull();
      await vi.advanceTimersByTimeAsync(31_000);
      expect(signInProblem()).toBe('登录已过期，请重新登录');
      expect(useAppStore.getState().logs.map((l) => l.message)).toContain('登录已过期，请重新登录');
    } finally {
      vi.useRealTimers();
    }
  });

  test('a restored sign-in that ends while open is told too; signing out stops the watch', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      saveSignIn('tk', nowS() + 90);
      await appActions().initDevice();
      expect(useAppStore.getState().isLoggedIn).toBe(true);
      await vi.advanceTimersByTimeAsync(91_000);
      expect(signInProblem()).toBe('登录已过期，请重新登录');
      resetSignInForTests();
      seedStores();
      await appActions().handleLoginSuccess('tk2', nowS() + 90);
      await appActions().logout();
      await vi.advanceTimersByTimeAsync(91_000);
      expect(signInProblem()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  test('sign-out clears the saved sign-in and the next start-up is device mode', async () => {
    saveSignIn('tk', nowS() + 3600);
    await appActions().initDevice();
    await appActions().logout();
    expect(events).toContain(7);
    expect(useAppStore.getState()).toMatchObject({
      appStateMachine: 'INIT',
      isLoggedIn: false,
      loginWay: 0,
      memberId: 0,
    });
    expect(bridge.called('clear_login_session')).toHaveLength(1);
    await settled();
    expect(saved()).toEqual({ way: null, token: null, expiry: null });
    await appActions().initDevice();
    expect(useAppStore.getState().loginWay).toBe(1);
    expect(saved().way).toBe('1');
  });

  test('a token an earlier version left in local storage moves into the credential store', async () => {
    saveSignIn('tk-old', nowS() + 3600);
    secrets.clear();
    localStorage.setItem('vostrelk_user_token', 'tk-old');
    await appActions().initDevice();
    expect(useAppStore.getState()).toMatchObject({ isLoggedIn: true, userToken: 'tk-old' });
    expect(saved()).toMatchObject({ way: '2', token: 'tk-old' });
    expect(bridge.called('credential_store_read')).toHaveLength(0);
  });

  test('a store that refuses the moved token leaves it in local storage and the sign-in still restores', async () => {
    saveSignIn('tk-old', nowS() + 3600);
    secrets.clear();
    localStorage.setItem('vostrelk_user_token', 'tk-old');
    bridge.on('credential_store_write', () => Promise.reject('locked'));
    await appActions().initDevice();
    expect(useAppStore.getState().isLoggedIn).toBe(true);
    expect(localStorage.getItem('vostrelk_user_token')).toBe('tk-old');
  });

  test('a failing credential store read counts as signed out', async () => {
    saveSignIn('tk', nowS() + 3600);
    bridge.on('credential_store_read', () => Promise.reject('no secret service'));
    await appActions().initDevice();
    expect(useAppStore.getState()).toMatchObject({ isLoggedIn: false, loginWay: 1, appStateMachine: 'DEVICE_READY' });
    expect(bridge.called('get_base_info')).toHaveLength(0);
    expect(localStorage.getItem('vostrelk_token_expire_time')).toBeNull();
  });

  test('the store is read once; a sign-out right after a slow sign-in write still ends with no token', async () => {
    await appActions().initDevice();
    let release = () => {};
    bridge.on('credential_store_write', (a) => {
      return new Promise<void>((r) => (release = r)).then(() => void secrets.set(String(a.name), String(a.secret)));
    });
    await appActions().handleLoginSuccess('tk', nowS() + 3600);
    await appActions().logout();
    release();
    await settled();
    expect(saved().token).toBeNull();
    await appActions().initDevice();
    expect(bridge.called('credential_store_read')).toHaveLength(1);
    expect(bridge.called('credential_store_read')[0].args).toEqual({ name: 'vostrelk_user_token' });
  });

  test('opening the sign-in window reports it, and a failure shows the error in the user log', async () => {
    await appActions().openLoginPage();
    expect(events).toEqual([8]);
    bridge.on('open_login_window', () => Promise.reject('window busy'));
    await appActions().openLoginPage();
    expect(events).toEqual([8, 8, 95]);
    expect(useAppStore.getState().logs[0]).toMatchObject({ level: 'error', message: '打开登录窗口失败: window busy' });
  });

  // The first script asks for the identifier before the first frame; the start-up takes that answer.
  describe('the identifier asked before the start-up', () => {
    test("is the start-up's first answer, asked once", async () => {
      let answer!: (pcid: string) => void;
      bridge.on('generate_pcid', () => new Promise((ok) => (answer = ok)));
      askPcidEarly();
      askPcidEarly();
      const done = appActions().initDevice();
      answer(PCID);
      await done;
      expect(bridge.called('generate_pcid')).toHaveLength(1);
      expect(useAppStore.getState()).toMatchObject({ appStateMachine: 'DEVICE_READY', pcid: PCID, serverDeviceId: 77 });
      // A later start-up (a sign-out) asks anew.
      bridge.on('generate_pcid', () => PCID);
      await appActions().initDevice();
      expect(bridge.called('generate_pcid')).toHaveLength(2);
    });

    test('that failed sends the start-up to its retries, which ask again', async () => {
      vi.useFakeTimers();
      let tries = 0;
      bridge.on('generate_pcid', () => (++tries === 1 ? Promise.reject('no facts yet') : PCID));
      askPcidEarly();
      const done = appActions().initDevice();
      await vi.advanceTimersByTimeAsync(1_000);
      await done;
      expect(tries).toBe(2);
      expect(useAppStore.getState()).toMatchObject({ appStateMachine: 'DEVICE_READY', pcid: PCID });
    });
  });

  test('with the device id failing the start-up retries three times, 1, 2 and 4 s apart, then leaves INIT', async () => {
    vi.useFakeTimers();
    bridge.on('generate_pcid', () => Promise.reject('no facts'));
    const done = appActions().initDevice();
    await vi.advanceTimersByTimeAsync(6_999);
    expect(useAppStore.getState().appStateMachine).toBe('INIT');
    expect(useAppStore.getState().deviceLoading).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(bridge.called('generate_pcid')).toHaveLength(4);
    expect(useAppStore.getState()).toMatchObject({ appStateMachine: 'DEVICE_READY', deviceLoading: false });
    expect(useAppStore.getState().logs[0].level).toBe('error');
  });
});
