// The dashboard's channels and skills tabs as a person uses them: a deployed stand-in tool in a
// fresh home, the fake skills registry, and the system opener's stand-in recording what it opens.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import {
  ARTIFACTS,
  captureThemes,
  deployFakeTool,
  detailsShown,
  makeHome,
  shownText,
  startApp,
  startFakeWorld,
  waitFor,
} from './support.mjs';

const QQ_STATUS = {
  channelMeta: [{ id: 'qqbot', label: 'QQ Bot' }],
  channels: { qqbot: { configured: true, running: true } },
  channelAccounts: { qqbot: [{ accountId: 'bot-123' }] },
};
const NO_CHANNELS = { channelMeta: [], channels: {}, channelAccounts: {} };
const LOG_LINES = '12:00:01 [qqbot] gateway connected\n12:00:02 [qqbot] message from 10001 answered\n';

const README = [
  '# Weather',
  '',
  '<script>window.__pwned = true; document.title = "pwned";</script>',
  '',
  'Read [the forecast docs](https://weather.example/docs) before use.',
  '',
  '| city | unit |',
  '|---|---|',
  '| Beijing | °C |',
].join('\n');

const item = (slug, name, summary, downloads) => ({
  skill: { slug, displayName: name, summary, stats: { downloads, stars: 3 }, updatedAt: 1765800000000 },
  latestVersion: { version: '1.0.0', license: slug === 'weather' ? 'MIT' : null },
  owner: { handle: 'community', displayName: 'Community' },
});
const LISTING = [
  item('weather', 'Weather', 'Current weather and forecasts', 1250),
  item('github', 'GitHub', 'Work with issues and pull requests', 2000000),
  item('pdf-tools', 'PDF Tools', 'Split and merge PDF files', 999),
  item('notes-sync', 'Notes Sync', 'Keep notes in step across devices', 0),
];
const summary = (i) => ({
  slug: i.skill.slug,
  displayName: i.skill.displayName,
  summary: i.skill.summary,
  version: i.latestVersion.version,
  downloadCount: i.skill.stats.downloads,
  author: i.owner.handle,
});

async function routeRegistry(world) {
  await world.route('skills', '/api/query', { json: { status: 'success', value: { hasMore: false, page: LISTING } } });
  await world.route('skills', '/api/v1/search', { json: { results: [summary(LISTING[0])] } });
  await world.route('skills', '/api/v1/skills/weather', { json: LISTING[0] });
  await world.route('skills', '/api/v1/skills/weather/file', { body: README, content_type: 'text/plain' });
}

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()='${text}']`);
const find = (driver, what, locator, ms) => waitFor(what, async () => (await driver.findElements(locator))[0], ms);
const testId = (id) => By.css(`[data-testid="${id}"]`);

// Each stop in both themes.
const shot = (driver, dir, name) => captureThemes(driver, path.join(ARTIFACTS, dir, name));

async function openTab(driver, name) {
  await driver.executeScript("if (!location.hash.startsWith('#/dashboard')) location.hash = '#/dashboard'");
  const tab = await find(driver, `the ${name} tab`, By.xpath(`//*[@role='tab'][contains(normalize-space(), '${name}')]`));
  await tab.click();
}

// A toast is found by its text, wherever the toaster draws it.
const hasText = async (driver, text) => (await driver.findElements(By.xpath(`//*[normalize-space()='${text}']`))).length > 0;

// One application in a fresh home against a fake world of its own; `prepare` runs before the start.
function session(prepare = async () => {}) {
  const s = {};
  before(async () => {
    s.world = await startFakeWorld();
    s.home = makeHome();
    Object.assign(s.home.env, s.world.env);
    await prepare(s);
    await routeRegistry(s.world);
    s.app = await startApp(s.home);
  });
  after(async () => {
    await s.app?.stop();
    await s.world?.stop();
    s.home?.remove();
  });
  return s;
}

describe('with a deployed tool', () => {
  const s = session(async (one) => {
    one.tool = await deployFakeTool(one.home, {
      scenario: {
        'channels status --probe --json': [
          { stdout: JSON.stringify(NO_CHANNELS) },
          { stdout: JSON.stringify(QQ_STATUS) },
        ],
        'channels logs*': { stdout: LOG_LINES },
      },
    });
    writeFileSync(path.join(one.home.tools, 'xdg-open.code'), '0');
  });

  test('a QQ bot is added, shows up after the sync, shows its log and is removed', async () => {
    const { driver } = s.app;
    await openTab(driver, '消息平台');
    await find(driver, 'the empty state', byText('p', '还没有接入任何消息平台'));
    await shot(driver, 'channels', 'empty');

    await (await find(driver, 'the add button', byText('button', '+ 添加平台'))).click();
    await find(driver, 'the select step', testId('channel-option-qqbot'));
    await shot(driver, 'channels', 'add-select');
    await driver.findElement(testId('channel-option-qqbot')).click();
    await (await find(driver, 'the App ID field', testId('channel-field-appId'))).sendKeys('123');
    await driver.findElement(testId('channel-field-appSecret')).sendKeys('abc');
    await shot(driver, 'channels', 'add-configure');
    await driver.findElement(By.xpath("//*[@data-testid='add-channel-dialog']//button[normalize-space()='添加平台']")).click();

    const card = await find(driver, 'the QQ bot card after the sync', testId('channel-card-qqbot'), 30000);
    await shot(driver, 'channels', 'list');
    assert.equal(await card.findElement(By.css('.ch-card-name')).getText(), 'QQ 机器人');
    // The driver reads clipped one-line text as empty; the DOM text is what the card shows.
    assert.equal(await card.findElement(By.css('.ch-card-sub')).getAttribute('textContent'), 'bot-123');
    const argvs = s.tool.calls().map((c) => c.argv.join(' '));
    assert.ok(argvs.includes('channels add --channel qqbot --token 123:abc'), argvs.join('\n'));

    await card.findElement(By.css('button[title="查看日志"]')).click();
    const logs = await find(driver, 'the log text', testId('channel-logs-text'));
    await waitFor('the tool lines', async () => (await logs.getText()).includes('message from 10001 answered'));
    await shot(driver, 'channels', 'logs');
    await driver.findElement(By.css('body')).sendKeys(Key.ESCAPE);
    await waitFor('the logs dialog to close', async () => (await driver.findElements(testId('channel-logs-dialog'))).length === 0);

    await card.findElement(By.css('button[title="删除"]')).click();
    await waitFor('the card to go', async () => (await driver.findElements(testId('channel-card-qqbot'))).length === 0);
    assert.ok(s.tool.calls().some((c) => c.argv.join(' ') === 'channels remove --channel qqbot --delete'));
    await waitFor('the removal toast', () => hasText(driver, '已删除 qqbot'));
  });

  test('a channel the tool takes but never lists is told as unconfirmed, with its log and another try', async () => {
    const { driver } = s.app;
    s.tool.scenario({
      'channels status --probe --json': { stdout: JSON.stringify(NO_CHANNELS) },
      'channels logs*': { stdout: '12:01:00 [qqbot] login refused: bad app secret\n' },
    });
    await (await find(driver, 'the add button', byText('button', '+ 添加平台'))).click();
    await (await find(driver, 'the QQ option', testId('channel-option-qqbot'))).click();
    await (await find(driver, 'the App ID field', testId('channel-field-appId'))).sendKeys('123');
    await driver.findElement(testId('channel-field-appSecret')).sendKeys('wrong');
    await driver.findElement(By.xpath("//*[@data-testid='add-channel-dialog']//button[normalize-space()='添加平台']")).click();
    await find(driver, 'the sync row', byText('span', '正在等待通道就绪…'));

    // Eight rounds of two seconds, then the panel says what happened instead of an empty list.
    const notice = await find(driver, 'the unconfirmed notice', testId('channel-unconfirmed'), 40000);
    assert.match(await notice.getText(), /Vostrelk 尚未确认 QQ 机器人/);
    assert.equal(await hasText(driver, '还没有接入任何消息平台'), false);
    await shot(driver, 'channels', 'unconfirmed');

    await notice.findElement(byText('button', '查看日志')).click();
    const logs = await find(driver, 'the log text', testId('channel-logs-text'));
    await waitFor('the tool lines', async () => (await logs.getText()).includes('login refused: bad app secret'));
    await driver.findElement(By.css('body')).sendKeys(Key.ESCAPE);
    await waitFor('the logs dialog to close', async () => (await driver.findElements(testId('channel-logs-dialog'))).length === 0);

    s.tool.scenario({ 'channels status --probe --json': { stdout: JSON.stringify(QQ_STATUS) } });
    await (await find(driver, 'the retry button', By.xpath("//*[@data-testid='channel-unconfirmed']//button[normalize-space()='重试']"))).click();
    await find(driver, 'the QQ bot card after the retry', testId('channel-card-qqbot'), 30000);
    assert.equal((await driver.findElements(testId('channel-unconfirmed'))).length, 0);
  });

  test('logs the tool cannot give say so in Chinese, the tool text behind 详情', async () => {
    const { driver } = s.app;
    const said = 'Error: gateway closed (1006): connect ECONNREFUSED 127.0.0.1:18789';
    s.tool.scenario({ 'channels logs*': { stderr: `${said}\n`, exit: 1 } });
    const card = await find(driver, 'the QQ bot card', testId('channel-card-qqbot'));
    await card.findElement(By.css('button[title="查看日志"]')).click();
    const failure = await find(driver, 'the logs failure', testId('channel-logs-failure'));
    assert.match(await shownText(driver, 'channel-logs-failure'), /^读取日志失败：无法连接到服务器\s+详情$/);
    assert.equal(await detailsShown(driver, failure), false);
    await shot(driver, 'channels', 'logs-failed');
    await (await failure.findElement(byText('summary', '详情'))).click();
    await waitFor('the tool text', () => detailsShown(driver, failure));
    assert.match(await failure.findElement(By.css('details pre')).getText(), /connect ECONNREFUSED 127\.0\.0\.1:18789/);
    await shot(driver, 'channels', 'logs-failed-details');
    await driver.findElement(By.css('body')).sendKeys(Key.ESCAPE);
    await waitFor('the logs dialog to close', async () => (await driver.findElements(testId('channel-logs-dialog'))).length === 0);
  });

  test('searching "weather" sends one request after the typing stops', async () => {
    const { driver } = s.app;
    await openTab(driver, 'Skill 市场');
    await find(driver, 'the first page', testId('skill-github'));
    await shot(driver, 'skills', 'market');
    const box = await driver.findElement(By.css('.sk-search'));
    await box.sendKeys('weather');
    await waitFor('the search results', async () => (await driver.findElements(testId('skill-github'))).length === 0);
    await find(driver, 'the found skill', testId('skill-weather'));
    const searches = await s.world.requests('skills', '/api/v1/search');
    assert.equal(searches.length, 1, JSON.stringify(searches.map((r) => r.target)));
    assert.match(searches[0].target, /[?&]q=weather(&|$)/);
    await shot(driver, 'skills', 'search');
  });

  test('a README with a script runs nothing, its link goes to the system opener, install goes through the risk dialog', async () => {
    const { driver } = s.app;
    await (await find(driver, 'the weather card', testId('skill-weather'))).click();
    const readme = await find(driver, 'the README', testId('skill-readme'));
    await waitFor('the README text', async () => (await readme.getText()).includes('Read the forecast docs'));
    assert.equal(await driver.executeScript('return window.__pwned === undefined'), true);
    assert.equal((await readme.findElements(By.css('script'))).length, 0);
    assert.notEqual(await driver.getTitle(), 'pwned');
    await shot(driver, 'skills', 'detail');

    const before = await driver.getCurrentUrl();
    await readme.findElement(By.linkText('the forecast docs')).click();
    await waitFor('the opener call', async () => s.home.toolCalls().includes('xdg-open https://weather.example/docs'));
    assert.equal(await driver.getCurrentUrl(), before);

    await (await find(driver, 'the install button', By.css('[data-testid="skill-detail"] .sk-install'))).click();
    const dialog = await find(driver, 'the risk dialog', testId('skill-risk-dialog'));
    const confirm = await dialog.findElement(byText('button', '确认安装'));
    assert.equal(await confirm.isEnabled(), false);
    await dialog.findElement(By.css('input[type="checkbox"]')).click();
    await shot(driver, 'skills', 'risk-dialog');
    await confirm.click();
    await waitFor('the success toast', () => hasText(driver, 'Skill 安装完成，请重启 Vostrelk 会话以加载'));
    await find(driver, 'the installed mark', By.xpath("//*[@data-testid='skill-detail']//button[normalize-space()='已安装']"));
    await shot(driver, 'skills', 'installed');
    const installed = await s.app.invoke('is_skill_installed', { slug: 'weather' });
    assert.deepEqual(installed, { ok: true, value: true });
  });
});

describe('with the skills registry unreachable', () => {
  const s = session();

  test('the market says it cannot reach the registry and offers 重试, which lists the skills once it answers', async () => {
    const { driver } = s.app;
    await s.world.offline('skills');
    await openTab(driver, 'Skill 市场');
    const state = await find(driver, 'the unreachable state', testId('skills-unreachable'), 60000);
    assert.match(await state.getText(), /无法连接 Skill 市场/);
    assert.equal(await hasText(driver, '暂无数据'), false);
    await shot(driver, 'skills', 'unreachable');

    await s.world.offline('skills', false);
    await state.findElement(byText('button', '重试')).click();
    await find(driver, 'the first page', testId('skill-github'), 30000);
    assert.equal((await driver.findElements(testId('skills-unreachable'))).length, 0);
  });
});

describe('without a deployed tool', () => {
  const s = session();

  test('the market still lists skills, but every install button reads 请先部署', async () => {
    const { driver } = s.app;
    await openTab(driver, 'Skill 市场');
    await find(driver, 'the first page', testId('skill-notes-sync'));
    await find(driver, 'the banner', byText('strong', '尚未部署 Vostrelk'));
    const labels = async () =>
      Promise.all((await driver.findElements(By.css('.sk-install'))).map((b) => b.getText()));
    await waitFor('the install buttons', async () => {
      const l = await labels();
      return l.length === LISTING.length && l.every((x) => x === '请先部署');
    });
    await shot(driver, 'skills', 'not-deployed');
  });
});

// The tool echoes the token it refused; neither the toast nor anything handed to analytics (the GA4
// relay, its offline store, the event report) nor the log may carry it.
describe('with a tool that echoes the token it refuses', () => {
  const SECRET = 'SECRETtokenZZ9';
  const s = session(async (one) => {
    one.tool = await deployFakeTool(one.home, {
      scenario: {
        'channels status --probe --json': { stdout: JSON.stringify(NO_CHANNELS) },
        'channels add *': { stderr: `Error: bad token 123456:${SECRET} for qqbot\n`, exit: 1 },
      },
    });
    Object.assign(one.home.env, { VOSTRELK_GA4_MEASUREMENT_ID: 'G-E2E', VOSTRELK_GA4_API_SECRET: 'e2e-ga4-secret' });
    // Every GA4 batch is cut off, so the relay keeps it in the offline store as well.
    await one.world.route('report', '/mp/collect', { body: 'cut', abort_after: 0 });
  });

  test('the refusal toast and every analytics payload show the token masked', async () => {
    const { driver } = s.app;
    await openTab(driver, '消息平台');
    await (await find(driver, 'the add button', byText('button', '+ 添加平台'))).click();
    await (await find(driver, 'the QQ bot option', testId('channel-option-qqbot'))).click();
    await (await find(driver, 'the App ID field', testId('channel-field-appId'))).sendKeys('123456');
    await driver.findElement(testId('channel-field-appSecret')).sendKeys(SECRET);
    await driver.findElement(By.xpath("//*[@data-testid='add-channel-dialog']//button[normalize-space()='添加平台']")).click();
    // Our sentence in the toast; the tool's own words, masked, behind its closed 详情.
    const toastEl = await find(
      driver,
      'the refusal toast',
      By.xpath("//*[@data-sonner-toast][.//*[@data-title][normalize-space()='添加失败: 发生了意外错误']]"),
    );
    assert.equal(await detailsShown(driver, toastEl), false);
    // The pointer on the toast holds it, as it holds for a person reading it.
    await driver.actions().move({ origin: toastEl }).perform();
    await shot(driver, 'channels', 'add-refused-echo');
    await (await toastEl.findElement(byText('summary', '详情'))).click();
    await waitFor('the tool text', () => detailsShown(driver, toastEl));
    assert.equal(await toastEl.findElement(By.css('details pre')).getText(), 'Error: bad token *** for qqbot');
    await shot(driver, 'channels', 'add-refused-echo-details');
    assert.ok(s.tool.calls().some((c) => c.argv.join(' ') === `channels add --channel qqbot --token 123456:${SECRET}`));
    assert.equal(await driver.executeScript('return document.body.innerText.includes(arguments[0])', SECRET), false);

    const collected = () => s.world.requests('report', '/mp/collect');
    const sent = await waitFor('the channel_action batch at the GA4 relay', async () => {
      const all = await collected();
      return all.some((r) => r.body.includes('channel_action')) && all;
    });
    const store = path.join(s.home.data, 'com.rivoxen.vostrelktool', 'analytics', 'pending.ndjson');
    const stored = await waitFor('the batch in the offline store', () => {
      const text = existsSync(store) ? readFileSync(store, 'utf8') : '';
      return text.includes('channel_action') && text;
    });
    const failure = sent.map((r) => r.body).join('\n');
    assert.match(failure, /bad token \*\*\* for qqbot/);
    assert.match(stored, /bad token \*\*\* for qqbot/);
    const everything = [failure, stored, JSON.stringify(await s.world.requests('report')), s.home.log()].join('\n');
    assert.equal(everything.includes(SECRET), false, 'the token left through analytics or the log');
  });
});
