// The frame as a new user meets it: device start-up against the fake account service, the start report
// with its signature, the sign-in window road, restore after a restart, sign-out, the two dialogs of the
// menu, the not-found view, and one title bar that moves the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { ARTIFACTS, captureScreen, makeHome, routeFakeSignIn, signInThroughFakeAccount, startApp, webProcessesOf, startFakeWorld, waitFor, xdotool } from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'frame');

let world;
let home;
let app;
let blocker;

const envelope = (data) => ({ json: { result: 1, message: 'ok', data }, content_type: 'application/json' });
const dom = (script, ...args) => app.driver.executeScript(script, ...args);
const text = () => dom('return document.body.innerText');
// The same capture as every suite: after the page has painted its last change.
const shot = (name) => captureScreen(app.driver, path.join(SHOTS, `${name}.png`));
async function openMenu() {
  await dom(`document.querySelector('.main-menu > button').click()`);
  await waitFor('the main menu', () => dom(`return Boolean(document.querySelector('[role="menu"]'))`));
}
async function menuEntries() {
  await openMenu();
  const entries = await dom(`return [...document.querySelectorAll('[role="menuitem"]')].map((b) => b.textContent)`);
  await dom(`document.querySelector('.main-menu > button').click()`);
  return entries;
}
async function choose(label) {
  await openMenu();
  await dom(`[...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.includes(arguments[0])).click()`, label);
}
// The user token as the session's secret service holds it (empty when there is none).
function keyringToken() {
  const r = spawnSync('secret-tool', ['lookup', 'service', 'com.rivoxen.vostrelktool', 'account', 'vostrelk_user_token'], {
    encoding: 'utf8',
    timeout: 10000,
  });
  return r.stdout;
}
async function ready() {
  await waitFor('the ready state', async () => {
    const s = await dom(`return { overlay: Boolean(document.querySelector('[data-testid="device-overlay"]')),
      bar: Boolean(document.querySelector('[data-testid="titlebar"]')) }`);
    return !s.overlay && s.bar;
  }, 30000);
}

before(async () => {
  world = await startFakeWorld();
  // The device registration answers slowly, so the overlay is there to be seen.
  await world.route('account', '/apiv2/user/getClientDeviceId', {
    ...envelope({ device_id: 501, member_id: 42, username: '测试用户', usericon: '', login_way: 3, user_token: 'dev-tk' }),
    head_delay_ms: 1500,
  });
  await routeFakeSignIn(world);
  for (const p of ['/api/clientevent', '/api/clientact']) await world.route('report', p, { body: '1' });
  // The gateway's usual port is taken: nothing of the frame may depend on it.
  blocker = net.createServer().on('error', () => undefined).listen(18789, '127.0.0.1');
  home = makeHome();
  // The recorded macOS stand-ins answer the device facts.
  writeFileSync(path.join(home.tools, 'ioreg.out'), '    "IOPlatformSerialNumber" = "C02E2ETEST"\n');
  writeFileSync(path.join(home.tools, 'ioreg.code'), '0');
  Object.assign(home.env, world.env);
  app = await startApp(home, [], { waitForDevice: false });
});
after(async () => {
  await app?.stop();
  await world?.stop();
  blocker?.close();
  home?.remove();
});

test('the device overlay shows while the device registers, then the home page is ready', async () => {
  await waitFor('the device overlay', () => dom(`return Boolean(document.querySelector('[data-testid="device-overlay"]'))`), 10000)
    .catch(() => assert.fail(`no overlay; page: ${home.log().slice(-2000)}`));
  assert.match(await text(), /正在初始化设备信息/);
  await ready();
  assert.equal(await dom(`return localStorage.getItem('vostrelk_login_way')`), '1');
  assert.doesNotMatch((await menuEntries()).join('|'), /退出登录/);
  await shot('home-light');
  await choose('深色');
  assert.equal(await dom(`return document.documentElement.classList.contains('dark')`), true);
  await shot('home-dark');
  await choose('浅色');
});

test('the start report reaches the report service with a signature it can verify', async () => {
  const sent = await waitFor('the start report', async () => {
    const rs = await world.requests('report', '/api/clientevent');
    return rs.map((r) => JSON.parse(r.body)).find((b) => b.m === 3);
  });
  const want = createHash('md5').update(`${sent.a}${sent.p}${sent.v}${sent.m}`).digest('hex').slice(8, 24);
  assert.equal(sent.k, want);
  assert.equal(sent.a, 701);
  assert.match(sent.p, /^[0-9A-F]{32}$/);
  assert.match(sent.v, /^\d+\.\d+\.\d+\.\d+$/);
  await waitFor('the online ping', async () => (await world.requests('report', '/api/clientact')).length);
});

test('the sign-in window signs in and closes; the menu offers sign-out, also after a restart', async () => {
  await signInThroughFakeAccount(app, world);
  await waitFor('the signed-in menu', async () => (await menuEntries()).includes('退出登录'));
  await shot('menu-signed-in');
  assert.equal(await dom(`return localStorage.getItem('vostrelk_login_way')`), '2');
  // The token is a credential: in the system's secret service, never in the page's storage.
  await waitFor('the token in the keyring', () => keyringToken() === 'tk-e2e');
  assert.equal(await dom(`return localStorage.getItem('vostrelk_user_token')`), null);
  assert.deepEqual(await app.invoke('credential_store_read', { name: 'vostrelk_user_token' }), { ok: true, value: 'tk-e2e' });

  await app.stop();
  app = await startApp(home);
  await ready();
  await waitFor('the restored sign-in', async () => (await menuEntries()).includes('退出登录'));

  await choose('退出登录');
  await waitFor('device mode again', async () =>
    (await dom(`return localStorage.getItem('vostrelk_login_way')`)) === '1' && !(await menuEntries()).includes('退出登录'));
  await waitFor('the token gone from the keyring', () => keyringToken() === '');
  assert.equal(await dom(`return localStorage.getItem('vostrelk_user_token')`), null);
  assert.doesNotMatch(home.log(), /tk-e2e/);
});

test('the pages of the application run on the system allocator; a sign-in page from outside keeps the engine\'s hardened one', async () => {
  const own = webProcessesOf(app.pid);
  assert.ok(own.length > 0, 'the main window has a web process');
  for (const p of own) {
    assert.equal(p.env.Malloc, '1', `web process ${p.pid}`);
    assert.equal(p.env.WebKitMallocForceEnabled, '0', `web process ${p.pid}`);
    // That allocator keeps what a page frees until asked: the part that asks runs in the process.
    assert.match(readFileSync(`/proc/${p.pid}/maps`, 'utf8'), /libvostrelk-page-process\.so/, `web process ${p.pid}`);
  }
  // A sign-in page that stays until it is closed, so that its process can be looked at.
  await world.route('account', '/apiv2/clientlogin', { body: '<!doctype html><p>scan</p>', content_type: 'text/html' });
  const seen = (await world.requests('account', '/apiv2/clientlogin')).length;
  try {
    assert.equal((await app.invoke('open_login_window')).ok, true);
    await waitFor('the login page request', async () => (await world.requests('account', '/apiv2/clientlogin')).length > seen);
    const before = new Set(own.map((p) => p.pid));
    const login = await waitFor('the sign-in window\'s web process', () => {
      const added = webProcessesOf(app.pid).filter((p) => !before.has(p.pid) && p.env.Malloc);
      return added.length ? added : undefined;
    });
    for (const p of login) assert.equal(p.env.WebKitMallocForceEnabled, '1', `web process ${p.pid}`);
  } finally {
    await app.invoke('clear_login_session');
    await routeFakeSignIn(world);
  }
  await waitFor('the sign-in window gone', async () => !(await app.invoke('plugin:window.get_all_windows')).value.includes('login'));
});

const noticeText = () => dom(`return document.querySelector('[data-testid="sign-in-notice"]')?.innerText ?? ''`);
async function noticeSays(said) {
  return waitFor(`the sign-in notice ${said}`, async () => {
    const t = await noticeText();
    if (!t.includes(said)) throw new Error(`the notice reads: ${JSON.stringify(t)}`);
    return t;
  }, 20000);
}
async function themeShots(name) {
  await shot(`${name}-light`);
  await choose('深色');
  await shot(`${name}-dark`);
  await choose('浅色');
}

test('a sign-in whose expiry is past or not a number is refused with a message and the way to sign in again', async () => {
  const cases = [
    ['expired', Math.floor(Date.now() / 1000) - 60, '登录已过期，请重新登录'],
    ['invalid', 'soon', '登录信息无效，请重新登录'],
    ['milliseconds', Date.now() + 3_600_000, '登录信息无效，请重新登录'],
  ];
  try {
    for (const [name, expireTime, said] of cases) {
      await routeFakeSignIn(world, { expireTime });
      await signInThroughFakeAccount(app, world);
      assert.match(await noticeSays(said), /重新登录/, name);
      assert.doesNotMatch((await menuEntries()).join('|'), /退出登录/, name);
      assert.equal(keyringToken(), '', name);
      assert.equal(await dom(`return localStorage.getItem('vostrelk_login_way')`), '1', name);
      await themeShots(`sign-in-refused-${name}`);
      await dom(`document.querySelector('[data-testid="sign-in-notice"] button[aria-label]').click()`);
      await waitFor('the notice to close', async () => (await noticeText()) === '');
    }
  } finally {
    await routeFakeSignIn(world);
  }
});

// The sign-in window ends every sign-in it catches, but hands the page nothing without a token: the
// user stays in device mode, nothing is stored, and no refusal is shown.
test('a sign-in callback without user_token closes the window and signs nobody in', async () => {
  try {
    await routeFakeSignIn(world, { token: null });
    await signInThroughFakeAccount(app, world);
    assert.doesNotMatch((await menuEntries()).join('|'), /退出登录/);
    assert.equal(keyringToken(), '');
    assert.equal(await dom(`return localStorage.getItem('vostrelk_login_way')`), '1');
    assert.equal(await noticeText(), '');
    await themeShots('sign-in-without-token');
  } finally {
    await routeFakeSignIn(world);
  }
});

test('a failing account service is told in Chinese with its own words behind 详情, and 重新登录 keeps its line', async () => {
  try {
    await routeFakeSignIn(world);
    await world.route('account', '/apiv2/user/getBaseInfo', { status: 500, body: 'Internal error' });
    await signInThroughFakeAccount(app, world);
    await noticeSays('获取用户信息失败：服务器返回错误 (500)，请重新登录');
    const shown = await dom(`const n = document.querySelector('[data-testid="sign-in-notice"]');
      const pre = n.querySelector('details pre');
      const button = n.querySelector('[data-testid="sign-in-again"]');
      const line = parseFloat(getComputedStyle(button).lineHeight) || 20;
      return { detailShown: pre.checkVisibility(), detail: pre.textContent,
        oneLine: button.getBoundingClientRect().height < 2 * line + 12 && button.scrollWidth <= button.clientWidth + 1 };`);
    assert.equal(shown.detailShown, false);
    assert.match(shown.detail, /Account service returned HTTP 500/);
    assert.equal(shown.oneLine, true, '重新登录 is squeezed');
    assert.doesNotMatch(await noticeText(), /Failed to parse|parse_error|HTTP 500 Internal/);
    await themeShots('sign-in-base-info-500');
    await dom(`document.querySelector('[data-testid="sign-in-notice"] button[aria-label]').click()`);
    await waitFor('the notice to close', async () => (await noticeText()) === '');
  } finally {
    await routeFakeSignIn(world);
  }
});

test('a sign-in that ends while the application is open is told when it ends', async () => {
  const expiry = Math.floor(Date.now() / 1000) + 8;
  await routeFakeSignIn(world, { expireTime: expiry });
  await signInThroughFakeAccount(app, world);
  await waitFor('the signed-in menu', async () => (await menuEntries()).includes('退出登录'));
  assert.equal(await noticeText(), '');
  await noticeSays('登录已过期，请重新登录');
  await themeShots('sign-in-expired-while-open');
  await routeFakeSignIn(world);
  await choose('退出登录');
  await waitFor('device mode again', async () => !(await menuEntries()).includes('退出登录'));
  await dom(`document.querySelector('[data-testid="sign-in-notice"] button[aria-label]')?.click()`);
});

test('a saved sign-in that expired while the application was closed is told at the start, with 重新登录', async () => {
  // Long enough for the sign-in to finish on a busy machine before the sign-in it saves ends.
  const expiry = Math.floor(Date.now() / 1000) + 30;
  await routeFakeSignIn(world, { expireTime: expiry });
  await signInThroughFakeAccount(app, world);
  await waitFor('the signed-in menu', async () => (await menuEntries()).includes('退出登录'));
  await app.stop();
  await waitFor('the saved sign-in to expire', () => Date.now() / 1000 > expiry + 1, 60000);
  await routeFakeSignIn(world);
  app = await startApp(home);
  await ready();
  await noticeSays('登录已过期，请重新登录');
  assert.doesNotMatch((await menuEntries()).join('|'), /退出登录/);
  await waitFor('the expired token gone from the keyring', () => keyringToken() === '');
  await themeShots('sign-in-expired-at-start');
  // 重新登录 opens the sign-in window, which signs in again.
  await dom(`document.querySelector('[data-testid="sign-in-again"]').click()`);
  await waitFor('the signed-in menu again', async () => (await menuEntries()).includes('退出登录'), 30000);
  assert.equal(await noticeText(), '');
  await choose('退出登录');
  await waitFor('device mode again', async () => !(await menuEntries()).includes('退出登录'));
});

test('关于 and 联系客服 open their dialogs', async () => {
  await choose('关于');
  await waitFor('the about dialog', () => dom(`return Boolean(document.querySelector('[data-testid="about-dialog"]'))`));
  assert.match(await text(), /Vostrelk部署助手/);
  await waitFor('the version', async () => /v\d/.test(await dom(`return document.querySelector('[data-testid="about-version"]').textContent`)));
  await shot('about-dialog');
  await dom(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
  await waitFor('the about dialog to close', async () => !(await dom(`return Boolean(document.querySelector('[data-testid="about-dialog"]'))`)));

  await choose('联系客服');
  await waitFor('the customer-service dialog', () => dom(`return Boolean(document.querySelector('[data-testid="customer-service-dialog"]'))`));
  assert.match(await text(), /QQ 客服[\s\S]*微信客服/);
  await waitFor('the contact image', () => dom(`return document.querySelector('.cs-qr').naturalWidth > 0`));
  await shot('customer-service-dialog');
  await dom(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
});

test('an unknown route shows the Chinese not-found view inside the frame', async () => {
  await dom(`location.hash = '#/no-such-page'`);
  await waitFor('the not-found view', () => dom(`return Boolean(document.querySelector('[data-testid="not-found"]'))`));
  assert.match(await text(), /页面不存在/);
  assert.doesNotMatch(await text(), /Unexpected Application Error|404 Not Found/);
  await shot('not-found');
  await dom(`document.querySelector('[data-testid="not-found"] a').click()`);
});

test('one title bar: the page fills the window, and dragging its title area moves the window', async () => {
  const [id] = app.mainWindowIds();
  assert.ok(id, 'the main window');
  const geometry = () => {
    const out = xdotool('getwindowgeometry', id);
    const [, x, y] = out.match(/Position: (-?\d+),(-?\d+)/);
    const [, w, h] = out.match(/Geometry: (\d+)x(\d+)/);
    return { x: +x, y: +y, w: +w, h: +h };
  };
  const before = geometry();
  const inner = await dom('return { w: window.innerWidth, h: window.innerHeight }');
  // No system title bar above the page: around the page the window keeps only its resize edges, as
  // deep at the top as at the sides (a title bar would add its height on top).
  const extraW = before.w - inner.w;
  const extraH = before.h - inner.h;
  assert.ok(extraW >= 0 && extraW <= 24, `page ${inner.w} px wide, window ${before.w} px`);
  assert.ok(extraH <= extraW + 2, `page ${inner.h} x ${inner.w}, window ${before.h} x ${before.w}`);
  const bar = await dom(`const r = document.querySelector('.titlebar-version').getBoundingClientRect(); return { x: r.right + 60, y: 20 }`);
  xdotool('mousemove', String(before.x + bar.x), String(before.y + bar.y));
  xdotool('mousedown', '1');
  for (let i = 1; i <= 8; i++) xdotool('mousemove', String(before.x + bar.x + i * 15), String(before.y + bar.y + i * 10));
  xdotool('mouseup', '1');
  const moved = await waitFor('the window to move', () => {
    const g = geometry();
    return g.x !== before.x || g.y !== before.y ? g : null;
  }, 5000);
  assert.ok(moved.x - before.x > 40, `moved from ${JSON.stringify(before)} to ${JSON.stringify(moved)}`);
});
