// The built-in AI platform as a new user meets it: signed in through the fake account service, the deploy
// wizard's step 4 configures the platform by itself against the fake token bridge (which refuses every
// request whose signature is wrong) and the fake AI gateway, and the dashboard's AI-model tab then shows
// the balance, the models, the purchase records and the fragment merge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  ARTIFACTS,
  captureScreen,
  freePort,
  holdPort,
  makeHome,
  routeFakeSignIn,
  signInThroughFakeAccount,
  startApp,
  startFakeWorld,
  waitFor,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'token');
const DAY = 86400;
const now = Math.floor(Date.now() / 1000);

// The account's packs as the bridge lists them: the current one nearly used up, one about to expire,
// a fragment left in an old pack, and the used-up sign-up gift.
const RECORDS = [
  { token_id: 21, name: 'pack_202611', grant_type: 'purchase', status: 'active', remain_quota: 2560,
    used_quota: 497440, created_time: now - 30 * DAY, expired_time: now + 335 * DAY },
  { token_id: 25, name: '夏季加油包', grant_type: 'purchase', status: 'expiring_soon', remain_quota: 50000,
    used_quota: 0, created_time: now - 80 * DAY, expired_time: now + 5 * DAY },
  { token_id: 11, name: 'pack_202605', grant_type: 'purchase', status: 'nearly_consumed', remain_quota: 300,
    used_quota: 99700, created_time: now - 200 * DAY, expired_time: now + 165 * DAY },
  { token_id: 3, name: 'signup', grant_type: 'initial', status: 'consumed', remain_quota: 0, used_quota: 100000,
    created_time: now - 300 * DAY, expired_time: 0 },
];
const currentToken = (merged) => ({
  token_key: 'sk-plat-pack',
  token_name: 'pack_202611',
  remain_quota: merged ? 2860 : 2560,
  current_used_quota: 497440,
  total_valid_tokens: 2,
  fragment_quota: merged ? 0 : 300,
  expired_time: now + 335 * DAY,
  is_fragment_active: !merged,
  fragment_tokens: merged ? [] : [{ token_id: 11, name: 'pack_202605', remain_quota: 300 }],
});
// Thirteen models: twelve chips and one more behind "+1".
const MODELS = ['plat-chat', 'plat-reasoner', 'plat-coder', 'plat-long', 'plat-mini', 'plat-vision', 'plat-audio',
  'plat-embed', 'plat-translate', 'plat-math', 'plat-lite', 'plat-pro', 'plat-ultra'];
const PRICING = [
  { model_name: 'plat-chat', model_ratio: 0.5 },
  { model_name: 'plat-reasoner', model_ratio: 2 },
  { model_name: 'plat-long', model_ratio: 1, billing_mode: 'tiered_expr',
    billing_expr: 'len <= 32000 ? tier("short", p * 0.5 + c * 2) : tier("long", p * 1.5 + c * 4)' },
  { model_name: 'plat-mini', model_ratio: 0.1 },
];

let world;
let home;
let app;
let blocker;

const json = (body, extra = {}) => ({ json: body, content_type: 'application/json', ...extra });
const byTestId = (id) => By.css(`[data-testid="${id}"]`);
const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()='${text}']`);
const find = (what, locator, ms) => waitFor(what, async () => (await app.driver.findElements(locator))[0], ms);
const dom = (script, ...args) => app.driver.executeScript(script, ...args);
const textOf = async (id) => {
  const els = await app.driver.findElements(byTestId(id));
  return els.length ? els[0].getText() : null;
};
const bodies = async (p) => (await world.requests('bridge', p)).map((r) => JSON.parse(r.body));

async function openMenu() {
  await dom(`document.querySelector('.main-menu > button').click()`);
  await waitFor('the main menu', () => dom(`return Boolean(document.querySelector('[role="menu"]'))`));
}
// The theme is switched the way a person does it, from the main menu.
async function theme(label) {
  await openMenu();
  await dom(`[...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.includes(arguments[0])).click()`, label);
  const dark = label === '深色';
  await waitFor(`the ${label} theme`, async () => (await dom(`return document.documentElement.classList.contains('dark')`)) === dark);
}
const shot = (name) => captureScreen(app.driver, path.join(SHOTS, `${name}.png`));

// A one-time tour points at the page first; it is closed like any popover.
async function closeTour(ms) {
  const button = await find('the tour', By.css('.driver-popover-close-btn'), ms).catch(() => null);
  if (!button) return;
  await button.click();
  await waitFor('the tour to close', async () => (await app.driver.findElements(By.css('.driver-popover'))).length === 0);
}

before(async () => {
  blocker = await holdPort(18789);
  world = await startFakeWorld();
  await routeFakeSignIn(world, { token: 'tk-e2e', username: '测试用户', memberId: 42 });
  await world.route('bridge', '/api/user-token', json({ token: 'sk-plat-api', user_id: 7, management_token: 'mg-7' }));
  await world.route('bridge', '/api/current-token', json(currentToken(false)));
  await world.route('bridge', '/api/pricing', json({ data: PRICING }));
  await world.route('bridge', '/api/purchase-history', json({ records: RECORDS }));
  await world.route('bridge', '/api/merge-token', json({ success: true }));
  await world.route('aigw', '/v1/models', json({ object: 'list', data: MODELS.map((id) => ({ id, object: 'model' })) }));
  home = makeHome();
  // The recorded macOS stand-in answers the device facts the device id is made from.
  writeFileSync(path.join(home.tools, 'ioreg.out'), '    "IOPlatformSerialNumber" = "C02E2ETOKEN"\n');
  writeFileSync(path.join(home.tools, 'ioreg.code'), '0');
  Object.assign(home.env, world.env, { VK_FAKE_TOOL_DIR: path.join(home.root, 'tool-state'), VK_PROCESS_SCOPE: home.root });
  app = await startApp(home);
});
after(async () => {
  await app?.invoke('stop_gateway', {}).catch(() => undefined);
  await app?.stop();
  await world?.stop();
  blocker?.close();
  home?.remove();
});

test('signing in configures the platform once through signed bridge requests', async () => {
  await signInThroughFakeAccount(app, world);
  await waitFor('the sign-in configuration', async () => (await bodies('/api/user-token')).length === 1, 20000);
  const [sent] = await bodies('/api/user-token');
  assert.deepEqual(sent, { device_id: 501, member_id: 42, pcid: sent.pcid, user_token: 'tk-e2e' });
  for (const r of await world.requests('bridge'))
    if (r.method === 'POST') assert.match(r.headers['X-Bridge-Signature'] ?? '', /^[0-9a-f]{64}$/, r.path);
  // Every one of them was accepted: the bridge answers a wrong signature with 401, which the
  // configuration would have reported instead of reaching the gateway.
  await waitFor('the key check at the gateway', async () => (await world.requests('aigw', '/v1/models')).length > 0);
});

test('step 4 preselects the platform and configures it with no click; confirm waits for it', async () => {
  // The step's own run answers slowly, so its waiting can be seen.
  await world.route('bridge', '/api/user-token',
    json({ token: 'sk-plat-api', user_id: 7, management_token: 'mg-7' }, { head_delay_ms: 6000 }));
  const before = (await world.requests('bridge', '/api/user-token')).length;
  await (await find('the deploy button', byText('button', '立即部署'))).click();
  await (await find('the start button', byText('button', '开始部署'))).click();
  await (await find('the next button after step 1', byText('button', '开始下载'), 120000)).click();
  const panel = await find('step 4', byTestId('config-panel'), 240000);
  // The step moves off the held default port; should another test have let it go meanwhile, the
  // user types a free one, so that this test's gateway never meets another's.
  const status = await find('the port status', byTestId('port-status'));
  await waitFor('the port check', async () => ['available', 'switched'].includes(await status.getAttribute('data-status')), 20000);
  const field = await app.driver.findElement(byTestId('gateway-port'));
  if (Number(await field.getAttribute('value')) === 18789) {
    await field.clear();
    await field.sendKeys(String(await freePort()));
    await waitFor('the typed port', async () => (await status.getAttribute('data-status')) === 'available', 20000);
  }
  const port = Number(await field.getAttribute('value'));
  assert.notEqual(port, 18789);

  const setup = await find('the platform set-up', byTestId('platform-setup'), 10000);
  assert.match(await (await panel.findElement(byTestId('provider-select'))).getText(), /内置 AI/);
  await waitFor('the set-up to run by itself', async () => (await setup.getAttribute('data-state')) === 'running', 10000);
  assert.equal(await (await app.driver.findElement(byTestId('confirm-config'))).isEnabled(), false);
  await closeTour(3000);
  assert.equal(await setup.getAttribute('data-state'), 'running');
  await shot('step4-configuring');

  await waitFor('the set-up to succeed', async () => (await setup.getAttribute('data-state')) === 'done', 20000);
  assert.equal((await world.requests('bridge', '/api/user-token')).length, before + 1);
  const confirm = await app.driver.findElement(byTestId('confirm-config'));
  await waitFor('the confirm button', () => confirm.isEnabled());
  assert.match(await textOf('platform-model'), /^plat-/);
  await shot('step4-configured');

  const cfg = JSON.parse(readFileSync(path.join(home.home, '.vostrelk', 'vostrelk.json'), 'utf8'));
  const provider = cfg.models.providers['builtin-platform'];
  assert.equal(provider.apiKey, 'sk-plat-pack');
  assert.equal(provider.baseUrl, world.url('aigw', '/v1'));
  assert.deepEqual(provider.models.map((m) => m.id), MODELS);
  assert.match(cfg.agents.defaults.model.primary, /^builtin-platform\/plat-/);
  const checks = await world.requests('aigw', '/v1/models');
  assert.equal(checks.at(-1).headers.Authorization, 'Bearer sk-plat-pack');

  await confirm.click();
  const success = await find('the success view', byTestId('deploy-success'), 240000);
  assert.match(await success.getText(), new RegExp(`http://127\\.0\\.0\\.1:${port}/`));
  await (await success.findElement(By.css('button.primary'))).click();
  await waitFor('the dashboard', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'), 30000);
});

test('the AI-model tab shows the balance and the models from the fakes', async () => {
  await closeTour(5000);
  await (await find('the AI-model tab', byTestId('tab-aimodel'))).click();
  await waitFor('the balance', async () => (await textOf('platform-balance')) === '2,560 tokens', 30000);
  assert.equal(await textOf('platform-used'), '497,440 tokens');
  assert.match(await textOf('platform-notice'), /额度即将耗尽/);
  const chips = await waitFor('the model chips', async () => {
    const c = await dom(`return [...document.querySelectorAll('[data-testid="platform-models"] .tk-chip')].map((e) => e.textContent)`);
    return c.length === 13 && c;
  });
  assert.equal(chips.at(-1), '+1');
  assert.ok(chips.some((c) => c.startsWith('plat-chat') && c.includes('×0.5')), chips.join('|'));
  assert.ok(chips.some((c) => c.startsWith('plat-long') && c.includes('×0.5~1.5')), chips.join('|'));
  assert.match(await dom(`return document.querySelector('.tk-caption').textContent`), /可用模型 \(13\)/);
  await shot('panel-light');
  await theme('深色');
  await shot('panel-dark');
  await theme('浅色');
  await (await app.driver.findElement(byText('button', '+1'))).click();
  const all = await dom(`return [...document.querySelectorAll('[data-testid="platform-models"] .tk-chip')].map((e) => e.textContent)`);
  assert.equal(all.length, 14);
  assert.equal(all.at(-1), '收起');
  await (await app.driver.findElement(byText('button', '收起'))).click();
});

test('the records dialog lists the valid packs and folds the used-up ones', async () => {
  await (await find('the records link', byTestId('platform-records'))).click();
  const dialog = await find('the records dialog', byTestId('purchase-records'));
  const rows = async () => dom(`return [...document.querySelectorAll('[data-testid="purchase-records"] tbody tr')].map((r) => r.innerText.replace(/\\s+/g, ' ').trim())`);
  assert.match(await dialog.getText(), /Token 包购买记录/);
  const valid = await rows();
  assert.equal(valid.length, 3, valid.join('\n'));
  assert.match(valid[0], /Token 包 2,560 \/ 500,000 \d{4}-\d{2}-\d{2} \d{4}-\d{2}-\d{2} 有效/);
  assert.match(valid[1], /夏季加油包 50,000 \/ 50,000 .* 即将到期/);
  await (await dialog.findElement(byText('button', '已失效记录 (1)'))).click();
  const all = await rows();
  assert.match(all[3], /注册赠送 0 \/ 100,000 \d{4}-\d{2}-\d{2} 永久 已耗尽/);
  await shot('records-light');
  await theme('深色');
  await shot('records-dark');
  await theme('浅色');
  await dom(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
  await waitFor('the records dialog to close', async () => (await app.driver.findElements(byTestId('purchase-records'))).length === 0);
});

test('the fragment warning before a chat leads to the merge, which the bridge receives', async () => {
  await (await find('the home tab', byTestId('tab-home'))).click();
  await waitFor('the running gateway', async () => (await textOf('gateway-state')) === '运行中', 60000);
  await (await find('the chat button', byTestId('open-chat'))).click();
  const warning = await find('the fragment warning', byTestId('fragment-warning'), 20000);
  await (await warning.findElement(byText('button', '合并零头额度'))).click();
  const dialog = await find('the merge dialog', byTestId('fragment-merge'));
  assert.match(await dialog.getText(), /额度不足提醒/);
  assert.match(await dialog.getText(), /「Token 包 \(.+\)」剩余 300 额度，低于最低调用阈值。/);
  const targets = await dom(`return [...document.querySelectorAll('.tk-target-name')].map((e) => e.textContent)`);
  assert.equal(targets.length, 2, targets.join('|'));
  const merge = await dialog.findElement(byTestId('fragment-merge-btn'));
  assert.equal(await merge.isEnabled(), false);
  await (await dialog.findElement(By.css('.tk-target input'))).click();
  await shot('fragment-light');
  // The choice not taken is drawn from the tokens: on the dark surface no white disc that reads as chosen.
  const [, other] = await dialog.findElements(By.css('.tk-target input'));
  assert.equal(await other.isSelected(), false);
  const radio = () =>
    dom(`const probe = document.body.appendChild(document.createElement('div'));
      probe.style.background = 'var(--c-surface)';
      const out = { got: getComputedStyle(arguments[0]).backgroundColor, want: getComputedStyle(probe).backgroundColor,
        appearance: getComputedStyle(arguments[0]).appearance };
      probe.remove();
      return out;`, other);
  await theme('深色');
  await shot('fragment-dark');
  const dark = await radio();
  assert.equal(dark.appearance, 'none');
  assert.equal(dark.got, dark.want);
  await theme('浅色');

  // After the merge the bridge reports the fragment gone.
  await world.route('bridge', '/api/current-token', json(currentToken(true)));
  await (await app.driver.findElement(byTestId('fragment-merge-btn'))).click();
  await waitFor('the merge dialog to close', async () => (await app.driver.findElements(byTestId('fragment-merge'))).length === 0, 20000);
  const merges = await world.requests('bridge', '/api/merge-token');
  assert.equal(merges.length, 1);
  const sent = JSON.parse(merges[0].body);
  assert.deepEqual(
    { member_id: sent.member_id, source_token_id: sent.source_token_id, target_token_id: sent.target_token_id, user_token: sent.user_token },
    { member_id: 42, source_token_id: 11, target_token_id: 21, user_token: 'tk-e2e' },
  );
  assert.match(merges[0].headers['X-Bridge-Signature'], /^[0-9a-f]{64}$/);

  await (await find('the AI-model tab', byTestId('tab-aimodel'))).click();
  await waitFor('the merged balance', async () => (await textOf('platform-balance')) === '2,860 tokens', 20000);
  assert.equal(await textOf('platform-notice'), null);
});

// Reads the balance again as a person does: 重试 (or the refresh button) once its cool-down from
// the last click is over, again should the answer still have come from the short-lived cache.
async function readBalanceAgain(what) {
  const asked = async () => (await world.requests('bridge', '/api/current-token')).length;
  const seen = await asked();
  await waitFor(what, async () => {
    if ((await asked()) > seen) return true;
    const [button] = await app.driver.findElements(By.css('[data-testid="platform-retry"], [data-testid="platform-refresh"]'));
    if (button && (await button.isEnabled())) await button.click();
    return false;
  }, 100000);
  // The answer is in once the figures are drawn again.
  await find('the figures', byTestId('platform-balance'), 20000);
}

test('a failing bridge keeps the last figures, marked, says why with 重试, and writes nothing to vostrelk.json', async () => {
  const cfgPath = path.join(home.home, '.vostrelk', 'vostrelk.json');
  const cfgBefore = readFileSync(cfgPath, 'utf8');
  const setups = (await world.requests('bridge', '/api/user-token')).length;
  const cases = [
    ['500', { status: 500, body: 'upstream down' }, 'failed', 'AI 额度加载失败'],
    ['unreadable', { body: '<html>not the answer</html>', content_type: 'application/json' }, 'failed', 'AI 额度加载失败'],
    ['401', json({ message: '签名无效' }, { status: 401 }), 'auth', '登录已过期，请重新登录'],
  ];
  for (const [name, reply, kind, title] of cases) {
    await world.route('bridge', '/api/current-token', reply);
    await readBalanceAgain(`the ${name} read`);
    const error = await find(`the ${name} failure`, By.css(`[data-testid="platform-balance-error"][data-kind="${kind}"]`), 20000);
    assert.match(await error.getText(), new RegExp(title), name);
    // 重试 carries its own wait while a read was just made.
    assert.match(await textOf('platform-retry'), /^(重试|\d+s 后可重试)$/, name);
    assert.equal(await textOf('platform-relogin'), kind === 'auth' ? '重新登录' : null, name);
    assert.equal(await textOf('platform-balance'), '2,860 tokens', name);
    assert.equal(await textOf('platform-last-known'), '上次获取的数据', name);
    assert.equal(await textOf('platform-notice'), null, name);
    assert.doesNotMatch(await textOf('platform-card'), /额度已用完/, name);
    if (name !== 'unreadable') {
      await shot(`balance-failed-${name}-light`);
      await theme('深色');
      await shot(`balance-failed-${name}-dark`);
      await theme('浅色');
    }
    // A failed read is no reason to set the platform up again.
    assert.equal((await world.requests('bridge', '/api/user-token')).length, setups, name);
    assert.equal(readFileSync(cfgPath, 'utf8'), cfgBefore, name);
  }
  await world.route('bridge', '/api/current-token', json(currentToken(true)));
  await readBalanceAgain('the good read');
  await waitFor('the failure to go', async () => (await textOf('platform-balance-error')) === null, 20000);
  assert.equal(await textOf('platform-last-known'), null);
  assert.equal(await textOf('platform-balance'), '2,860 tokens');
});
