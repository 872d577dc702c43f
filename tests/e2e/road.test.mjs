// The whole product as a new user meets it, in one real window and one fresh home: the device
// start-up, a first deployment through the wizard (the real Node.js 22 from the fake CDN, the stand-in
// tool installed by npm from the fake registry, a key-based provider), the dashboard, a port change, a
// channel, a skill, a tool upgrade, signing in, the settings page with the tray, and the redeploy's
// cleanup. Every stop leaves build/artifacts/road/NN-name.png; a failing stop names itself, keeps its
// screenshot, and the stops after it are skipped (each builds on the one before).
// With VK_DOCS_SHOTS=<folder> the wizard and the dashboard are also captured in light and dark there,
// and VK_ROAD_UNTIL=<stop name> ends the road after that stop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import {
  answersHttp,
  ARTIFACTS,
  captureScreen,
  chooseCustomProvider,
  closeTour,
  endFakeGateway,
  findElement,
  freePort,
  launchAgain,
  makeHome,
  offerToolSnapshot,
  routeFakeSignIn,
  signInThroughFakeAccount,
  startApp,
  startFakeWorld,
  toolSnapshot,
  waitFor,
  xdotool,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'road');
const DOCS = process.env.VK_DOCS_SHOTS;
// The last stop to run (the README's pictures need only the first part of the road).
const UNTIL = process.env.VK_ROAD_UNTIL;
const NEW = '2026.2.1';
const QQ_STATUS = {
  channelMeta: [{ id: 'qqbot', label: 'QQ Bot' }],
  channels: { qqbot: { configured: true, running: true } },
  channelAccounts: { qqbot: [{ accountId: 'bot-123' }] },
};
const WEATHER = {
  skill: { slug: 'weather', displayName: 'Weather', summary: 'Current weather and forecasts', stats: { downloads: 1250, stars: 3 }, updatedAt: 1765800000000 },
  latestVersion: { version: '1.0.0', license: 'MIT' },
  owner: { handle: 'community', displayName: 'Community' },
};

let world;
let home;
let app;
let scratch;
const road = {};

before(async () => {
  world = await startFakeWorld();
  scratch = mkdtempSync(path.join(os.tmpdir(), 'vk-e2e-road-'));
  home = makeHome();
  Object.assign(home.env, world.env, { VK_FAKE_TOOL_DIR: path.join(home.root, 'tool-state') });
  // The back end sees only the processes of this home (the gateway among them).
  home.env.VK_PROCESS_SCOPE = home.root;
  writeFileSync(path.join(home.tools, 'ioreg.out'), '    "IOPlatformSerialNumber" = "C02E2EROAD"\n');
  writeFileSync(path.join(home.tools, 'ioreg.code'), '0');
  await world.route('skills', '/api/query', { json: { status: 'success', value: { hasMore: false, page: [WEATHER] } } });
  await world.route('skills', '/api/v1/skills/weather', { json: WEATHER });
  await world.route('skills', '/api/v1/skills/weather/file', { body: '# Weather\n\nForecasts for any city.\n', content_type: 'text/plain' });
  await routeFakeSignIn(world);
  // The built-in platform as the token bridge and the AI gateway answer for a fresh account.
  const json = (body) => ({ json: body, content_type: 'application/json' });
  await world.route('bridge', '/api/user-token', json({ token: 'sk-road-plat', user_id: 9, management_token: 'mg-9' }));
  await world.route('bridge', '/api/current-token', json({
    token_key: 'sk-road-plat', token_name: 'signup', remain_quota: 100000, current_used_quota: 0, total_valid_tokens: 1,
    fragment_quota: 0, expired_time: 0, is_fragment_active: false, fragment_tokens: [],
  }));
  await world.route('bridge', '/api/pricing', json({ data: [{ model_name: 'plat-chat', model_ratio: 1 }] }));
  await world.route('bridge', '/api/purchase-history', json({ records: [] }));
  await world.route('aigw', '/v1/models', json({ object: 'list', data: [{ id: 'plat-chat', object: 'model' }] }));
});
after(async () => {
  await app?.stop();
  endFakeGateway(home);
  await world?.stop();
  home?.remove();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// ---- helpers ----

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()='${text}']`);
const byTestId = (id) => By.css(`[data-testid="${id}"]`);
const find = (what, locator, ms) => findElement(app, what, locator, ms);
const textOf = async (id) => {
  const [el] = await app.driver.findElements(byTestId(id));
  return el ? el.getText() : null;
};
const hasText = async (text) => (await app.driver.findElements(By.xpath(`//*[normalize-space()='${text}']`))).length > 0;
const visible = async () => (await app.invoke('plugin:window.is_visible')).value;
const config = () => JSON.parse(readFileSync(path.join(home.home, '.vostrelk', 'vostrelk.json'), 'utf8'));
const toolDir = () => path.join(home.home, 'revirizirer', 'tools', 'vostrelk', 'node_modules', 'vostrelk');
const toolVersion = () => JSON.parse(readFileSync(path.join(toolDir(), 'package.json'), 'utf8')).version;
const scenario = (s) => writeFileSync(path.join(home.env.VK_FAKE_TOOL_DIR, 'scenario.json'), JSON.stringify(s, null, 2));

async function openTab(tab) {
  await app.driver.executeScript("if (!location.hash.startsWith('#/dashboard')) location.hash = '#/dashboard'");
  await (await find(`the ${tab} tab`, byTestId(`tab-${tab}`))).click();
  await waitFor(`the ${tab} tab`, async () => (await app.driver.findElement(By.css('.dash-main')).getAttribute('data-tab')) === tab);
}

async function gatewayRunning() {
  const r = await app.invoke('check_gateway_status', { vostrelkBin: null });
  return r.ok && r.value?.running === true;
}

async function dialogText(id) {
  const [d] = await app.driver.findElements(byTestId(id));
  return d ? d.getText() : '';
}

// The main window alone, in both themes, for the README's pictures.
async function docsShot(name) {
  if (!DOCS) return;
  mkdirSync(DOCS, { recursive: true });
  const [wid] = app.mainWindowIds();
  for (const dark of [false, true]) {
    await app.driver.executeScript("document.documentElement.classList.toggle('dark', arguments[0])", dark);
    await app.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));',
    );
    execFileSync('import', ['-window', wid, path.join(DOCS, `${name}${dark ? '-dark' : ''}.png`)]);
  }
  await app.driver.executeScript("document.documentElement.classList.remove('dark')");
}

// One stop of the road. The stops share one application; once one fails the rest are skipped, since
// each starts where the one before ended.
let stopNo = 0;
let failedStop = null;
let passedUntil = false;
function stop(name, fn, options = {}) {
  const no = String(++stopNo).padStart(2, '0');
  test(`${no} ${name}`, options, async (t) => {
    if (failedStop) return t.skip(`the road stopped at ${failedStop}`);
    if (passedUntil) return t.skip(`the road was asked to end after ${UNTIL}`);
    const file = path.join(SHOTS, `${no}-${name}.png`);
    try {
      await fn();
    } catch (e) {
      failedStop = `${no}-${name}`;
      if (app && !app.ended()) await captureScreen(app.driver, file).catch(() => undefined);
      writeFileSync(file.replace(/\.png$/, '.log'), home.log());
      e.message = `stop ${no}-${name}: ${e.message}`;
      throw e;
    }
    if (app && !app.ended()) {
      await captureScreen(app.driver, file);
      // The same stop in the dark theme, when the window is there to be seen.
      if (await visible().catch(() => false)) {
        await app.driver.executeScript("document.documentElement.classList.add('dark')");
        await captureScreen(app.driver, file.replace(/\.png$/, '-dark.png'));
        await app.driver.executeScript("document.documentElement.classList.remove('dark')");
      }
    }
    if (name === UNTIL) passedUntil = true;
  });
}

// ---- the road ----

stop('start', async () => {
  app = await startApp(home, [], { waitForDevice: false });
  await waitFor('the frame', () => app.driver.executeScript(`return Boolean(document.querySelector('[data-testid="titlebar"]'))`));
});

stop('device-ready', async () => {
  await waitFor('the device start-up to end', () =>
    app.driver.executeScript(`return !document.querySelector('[data-testid="device-overlay"]')`), 30000);
  const sent = await world.requests('account', '/apiv2/user/getClientDeviceId');
  assert.ok(sent.length > 0, 'the device registered with the account service');
});

stop('home', async () => {
  await find('the deploy button', byText('button', '立即部署'));
  assert.match(await app.driver.getCurrentUrl(), /(index\.html|#\/?)$/);
});

stop('deploy-form', async () => {
  await (await find('the deploy button', byText('button', '立即部署'))).click();
  await find('the start button', byText('button', '开始部署'));
  const steps = await Promise.all((await app.driver.findElements(By.css('.step-row .step-label'))).map((e) => e.getText()));
  assert.deepEqual(steps, ['环境检测', '下载资源', '安装程序', '配置参数', '健康检查', '完成部署']);
});

stop('environment', async () => {
  await (await find('the start button', byText('button', '开始部署'))).click();
  await find('the next button after step 1', byText('button', '开始下载'), 120000);
});

stop('download', async () => {
  await (await find('the next button', byText('button', '开始下载'))).click();
  await find('the download or install panel', By.css('[data-testid="download-panel"], [data-testid="install-panel"]'), 60000);
});

stop('configure', async () => {
  await find('step 4', byTestId('config-panel'), 240000);
  const status = await find('the port status', byTestId('port-status'));
  await waitFor('the port check', async () => /^(✅|⚠️)/.test(await status.getText()), 20000);
  await closeTour(app);
  // The usual port is shared by everything on this machine; the user picks a free one of their own.
  road.port = await freePort();
  const field = await find('the port field', byTestId('gateway-port'));
  await field.sendKeys(Key.CONTROL, 'a');
  await field.sendKeys(String(road.port));
  await waitFor('the new port checked', async () => (await status.getText()) === `✅ 端口 ${road.port} 可用`, 20000);
  await chooseCustomProvider(app, world, { key: 'sk-test-good' });
  await docsShot('wizard');
});

stop('success', async () => {
  await (await find('the confirm button', byTestId('confirm-config'))).click();
  const success = await find('the success view', byTestId('deploy-success'), 240000);
  assert.equal(config().gateway.port, road.port);
  assert.match(await success.getText(), new RegExp(`http://127\\.0\\.0\\.1:${road.port}/`));
  assert.equal(config().models.providers.custom.apiKey, 'sk-test-good');
  road.oldVersion = toolVersion();
});

stop('dashboard-running', async () => {
  await (await find('the console button', byText('button', '打开控制台'))).click();
  await waitFor('the dashboard route', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'));
  await waitFor('运行中', async () => (await textOf('gateway-state')) === '运行中', 60000);
  await waitFor('the gateway to answer on its port', () => answersHttp(road.port), 30000);
  await waitFor('the tool version', async () => (await textOf('tool-version')) === road.oldVersion);
  await waitFor('the resources', async () => !(await textOf('res-memory')).includes('--'));
  await docsShot('dashboard');
});

stop('port-changed', async () => {
  await openTab('config');
  road.newPort = await freePort();
  const input = await find('the port field', byTestId('port-input'));
  await input.clear();
  await input.sendKeys(String(road.newPort));
  await (await find('the save button', byTestId('save-config'))).click();
  await waitFor('the saved notice', async () => /已保存|重启/.test((await textOf('save-notice')) ?? ''), 60000);
  assert.equal(config().gateway.port, road.newPort);
  await waitFor('the gateway on the new port', () => answersHttp(road.newPort), 30000);
  assert.equal(await answersHttp(road.port), false, 'nothing answers on the old port');
});

stop('channel-added', async () => {
  await openTab('channels');
  await (await find('the add button', byText('button', '+ 添加平台'))).click();
  await (await find('the QQ bot option', byTestId('channel-option-qqbot'))).click();
  await (await find('the App ID field', byTestId('channel-field-appId'))).sendKeys('123');
  await app.driver.findElement(byTestId('channel-field-appSecret')).sendKeys('abc');
  // From now on the stand-in tool reports the channel it was given.
  scenario({ 'channels status --probe --json': { stdout: JSON.stringify(QQ_STATUS) } });
  await app.driver.findElement(By.xpath("//*[@data-testid='add-channel-dialog']//button[normalize-space()='添加平台']")).click();
  const card = await find('the QQ bot card', byTestId('channel-card-qqbot'), 30000);
  assert.equal(await card.findElement(By.css('.ch-card-name')).getText(), 'QQ 机器人');
});

stop('skill-installed', async () => {
  await openTab('skills');
  await (await find('the weather card', byTestId('skill-weather'), 30000)).click();
  await (await find('the install button', By.css('[data-testid="skill-detail"] .sk-install'))).click();
  const dialog = await find('the risk dialog', byTestId('skill-risk-dialog'));
  await dialog.findElement(By.css('input[type="checkbox"]')).click();
  await dialog.findElement(byText('button', '确认安装')).click();
  await waitFor('the success toast', () => hasText('Skill 安装完成，请重启 Vostrelk 会话以加载'), 60000);
  assert.deepEqual(await app.invoke('is_skill_installed', { slug: 'weather' }), { ok: true, value: true });
});

stop('upgrade-offered', async () => {
  // The CDN now offers a newer tool; a later start of the application, once the page's copy of the
  // manifest has aged past its hour, finds it.
  await offerToolSnapshot(world, toolSnapshot(scratch, NEW), undefined, { trickle: true });
  const checks = (await world.requests('cdn', '/manifest.json')).length;
  await app.driver.executeScript(`const key = 'vostrelk-manifest-cache';
    const entry = JSON.parse(localStorage.getItem(key));
    localStorage.setItem(key, JSON.stringify({ ...entry, fetchedAt: entry.fetchedAt - 2 * 3600 * 1000 }));`);
  await app.stop();
  app = await startApp(home);
  await waitFor('the update check', async () => (await world.requests('cdn', '/manifest.json')).length > checks, 30000);
  await waitFor('the dashboard route', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'), 30000);
  // The badge sits after the version in one line and moves when the version arrives: a click
  // aimed before that lands where the badge was.
  await waitFor('the tool version', async () => (await textOf('tool-version')).startsWith(road.oldVersion), 30000);
  const badge = await find('the upgrade badge', byTestId('tool-upgrade-badge'), 30000);
  assert.match(await badge.getText(), new RegExp(NEW.replace(/\./g, '\\.')));
  await badge.click();
  await waitFor('the prompt', async () => (await dialogText('cli-upgrade-dialog')).includes('组件更新可用'));
  assert.match(await dialogText('cli-upgrade-dialog'), new RegExp(`${road.oldVersion} → ${NEW}`));
});

stop('upgrade-progress', async () => {
  await (await find('the update button', byText('button', '立即更新'))).click();
  await waitFor('the progress', async () => /正在下载|正在安装更新/.test(await dialogText('cli-upgrade-dialog')), 30000);
});

stop('upgrade-done', async () => {
  await waitFor('the end of the upgrade', async () => /更新完成/.test(await dialogText('cli-upgrade-dialog')), 120000);
  assert.match(await dialogText('cli-upgrade-dialog'), new RegExp(`v${NEW.replace(/\./g, '\\.')}`));
});

stop('gateway-new-version', async () => {
  assert.equal(toolVersion(), NEW);
  await waitFor('the gateway', gatewayRunning, 30000);
  await (await find('the done button', byText('button', '完成'))).click();
  await waitFor('the dialog to close', async () => (await app.driver.findElements(byTestId('cli-upgrade-dialog'))).length === 0);
  await waitFor('运行中', async () => (await textOf('gateway-state')) === '运行中', 60000);
  await waitFor('the new version on the dashboard', async () => (await textOf('tool-version')) === NEW, 30000);
  assert.ok(await answersHttp(road.newPort), 'the gateway answers on the changed port');
});

stop('signed-in', async () => {
  await signInThroughFakeAccount(app, world);
  await app.driver.executeScript(`document.querySelector('.main-menu > button').click()`);
  await find('the sign-out item', By.xpath("//*[@role='menuitem'][normalize-space()='退出登录']"));
  await app.driver.executeScript(`document.querySelector('.main-menu > button').click()`);
  await openTab('aimodel');
  const card = await find('the configured provider', byTestId('configured-model'), 30000);
  assert.match(await card.getText(), /自定义服务商[\s\S]*model-a/);
});

stop('platform-balance', async () => {
  await (await find('the change button', byText('button', '更换服务商'))).click();
  await (await find('the built-in platform', byTestId('provider-builtin-platform'))).click();
  // The platform configures itself; its save appears once that is done.
  await (await find('the save button', byText('button', '保存并应用'), 30000)).click();
  const card = await find('the balance card', byTestId('platform-card'), 30000);
  await waitFor('the balance', async () => /100,000/.test(await card.getText()), 30000);
});

stop('settings-tray', async () => {
  await app.driver.executeScript("location.hash = '#/settings'");
  const sw = await find('the close-to-tray switch', By.id('set-close-to-tray'));
  await waitFor('the settings', () => sw.isEnabled());
  if (!(await sw.isSelected())) await sw.click();
  await waitFor('close to tray stored', async () => (await app.invoke('get_app_settings')).value.close_to_tray === true);
  const [wid] = await waitFor('the main window', () => app.mainWindowIds().length === 1 && app.mainWindowIds());
  xdotool('windowactivate', '--sync', wid);
  xdotool('key', '--clearmodifiers', 'alt+F4');
  await waitFor('the window to hide', async () => !(await visible()));
  assert.equal(app.ended(), false, 'closing to the tray keeps the application running');
  const second = launchAgain(home);
  assert.equal(second.status, 0, `the second launch: ${second.stderr}`);
  await waitFor('the window to come back', visible);
});

stop('redeploy-cleanup', async () => {
  await app.driver.executeScript(`document.querySelector('.main-menu > button').click()`);
  await (await find('the redeploy item', By.xpath("//*[@role='menuitem'][normalize-space()='重新部署']"))).click();
  await (await find('the start button', byText('button', '开始部署'))).click();
  // Nothing is removed before the user says so.
  await find('the confirmation', By.css('[data-testid="redeploy-confirm"]'));
  assert.deepEqual(await app.invoke('is_vostrelk_deployed'), { ok: true, value: true });
  await (await find('the confirm button', byText('button', '清除并重新部署'))).click();
  const panel = await find('the cleanup panel', By.css('[role="dialog"][aria-label="清理旧版环境"]'), 30000);
  await waitFor('the cleanup to finish', async () => /旧版环境清理完成/.test(await panel.getText()), 60000);
  assert.deepEqual(await app.invoke('is_vostrelk_deployed'), { ok: true, value: false });
  assert.equal(await answersHttp(road.newPort), false, 'the gateway was stopped');
});

stop('next-start-home', async () => {
  await app.stop();
  app = await startApp(home);
  await find('the deploy button', byText('button', '立即部署'), 30000);
  assert.doesNotMatch(await app.driver.getCurrentUrl(), /#\/dashboard/);
});
