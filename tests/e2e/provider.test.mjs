// A first deployment through the wizard in a fresh home, as a person does it: the real Node.js 22 and npm
// from the fake CDN and registry install the stand-in tool, step 4 connects a model provider whose key
// check answers from the fake provider, and the gateway comes up on the port the step switched to.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  ARTIFACTS, captureThemes, chooseCustomProvider, closeTour, detailsShown, holdPort, makeHome, startApp, startFakeWorld, typeInto, waitFor,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'deploy');
let world;
let home;
let app;
let blocker;

before(async () => {
  blocker = await holdPort(18789);
  world = await startFakeWorld();
  home = makeHome();
  Object.assign(home.env, world.env, { VK_FAKE_TOOL_DIR: path.join(home.root, 'tool-state') });
  app = await startApp(home);
});
after(async () => {
  await app?.invoke('stop_gateway', {}).catch(() => undefined);
  await app?.stop();
  await world?.stop();
  blocker?.close();
  home?.remove();
});

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()='${text}']`);
const find = (what, locator, ms) => waitFor(what, async () => (await app.driver.findElements(locator))[0], ms);
const byTestId = (id) => By.css(`[data-testid="${id}"]`);

// Each stop in both themes.
const shot = (name) => captureThemes(app.driver, path.join(SHOTS, name));

const type = (locator, text) => typeInto(app, locator, text);

test('deploy with a custom provider: a wrong key is refused and kept, the right one saves, the port moves off 18789', async () => {
  await (await find('the deploy button', byText('button', '立即部署'))).click();
  await find('the start button', byText('button', '开始部署'));
  await shot('0-form');
  // In the dark theme the install-path field is drawn on the tokens, not left white.
  const field = await app.driver.executeScript(`
    document.documentElement.classList.add('dark');
    const probe = document.body.appendChild(document.createElement('div'));
    probe.style.cssText = 'background: var(--c-surface); color: var(--c-text)';
    const got = getComputedStyle(document.querySelector('.install-form input'));
    const want = getComputedStyle(probe);
    const out = { got: [got.backgroundColor, got.color], want: [want.backgroundColor, want.color] };
    probe.remove();
    document.documentElement.classList.remove('dark');
    return out;`);
  assert.deepEqual(field.got, field.want);
  await (await find('the start button', byText('button', '开始部署'))).click();

  const next = await find('the next button after step 1', byText('button', '开始下载'), 120000);
  await shot('1-environment');
  await next.click();

  await find('the download or install panel', By.css('[data-testid="download-panel"], [data-testid="install-panel"]'), 60000);
  await shot('2-download');
  await find('step 4', byTestId('config-panel'), 240000);
  const status = await find('the port status', byTestId('port-status'));
  await waitFor('the port check', async () => (await status.getText()).startsWith('⚠️ 已切换'), 20000);
  const port = Number((await status.getText()).replace(/\D+/g, ''));
  assert.notEqual(port, 18789);

  // The one-time tour points at the provider field first; it is closed like any popover.
  await find('the tour', By.css('.driver-popover-next-btn, .driver-popover-close-btn'), 10000);
  await shot('4-tour');
  await closeTour(app);

  await chooseCustomProvider(app, world, { key: 'sk-wrong-key' });
  await (await find('the confirm button', byTestId('confirm-config'))).click();
  const error = await find('the key error', byTestId('config-error'), 30000);
  assert.match(await error.getText(), /401: API Key 无效或已过期/);
  // The provider's own English stays behind 详情 until asked for.
  assert.equal(await detailsShown(app.driver, error), false);
  assert.equal(await (await app.driver.findElement(byTestId('api-key'))).getAttribute('value'), 'sk-wrong-key');
  await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', error);
  await shot('4-wrong-key');
  await (await error.findElement(byText('summary', '详情'))).click();
  await waitFor('the provider text', () => detailsShown(app.driver, error));
  assert.match(await (await error.findElement(By.css('details pre'))).getText(), /Incorrect API key provided/);
  await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', error);
  await shot('4-wrong-key-details');

  await type(byTestId('api-key'), 'sk-test-good');
  await shot('4-filled');
  await (await find('the confirm button', byTestId('confirm-config'))).click();
  await find('the health step', byTestId('health-panel'), 30000).then(() => shot('5-health')).catch(() => undefined);

  const success = await find('the success view', byTestId('deploy-success'), 240000);
  const text = await success.getText();
  assert.match(text, new RegExp(`http://127\\.0\\.0\\.1:${port}/`));
  await shot('6-success');

  const file = path.join(home.home, '.vostrelk', 'vostrelk.json');
  assert.ok(existsSync(file));
  const cfg = JSON.parse(readFileSync(file, 'utf8'));
  assert.equal(cfg.gateway.port, port);
  assert.equal(cfg.models.providers.custom.apiKey, 'sk-test-good');
  assert.equal(cfg.models.providers.custom.baseUrl, world.url('provider', '/v1'));
  assert.equal(cfg.agents.defaults.model.primary, 'custom/model-a');
  const checks = await world.requests('provider');
  assert.ok(checks.length >= 2, 'both keys were checked with the provider');
});
