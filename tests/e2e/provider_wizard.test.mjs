// The dashboard's provider wizard when the key check fails, as a person meets it: a key the fake provider
// refuses and a provider address nothing answers on. The page says what happened in Chinese; the
// provider's own text, or the transport's, waits behind 详情.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  ARTIFACTS, captureThemes, deployFakeTool, detailsShown, endFakeGateway, findElement, freePort, makeHome, startApp,
  startFakeWorld, typeInto, waitFor,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'provider-wizard');
const byTestId = (id) => By.css(`[data-testid="${id}"]`);
const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()='${text}']`);

let world;
let home;
let app;
let tool;
before(async () => {
  world = await startFakeWorld();
  home = makeHome();
  Object.assign(home.env, world.env);
  home.env.VK_PROCESS_SCOPE = home.root;
  // A deployed tool without a model: the AI-model tab opens on the wizard.
  tool = await deployFakeTool(home);
  app = await startApp(home);
});
after(async () => {
  await app?.stop();
  await world?.stop();
  endFakeGateway(home);
  home?.remove();
});

const shot = (name) => captureThemes(app.driver, path.join(SHOTS, name));

// Saves the custom provider at `baseUrl` with `key` and answers the result view once it shows.
async function saveCustom({ key, baseUrl }) {
  await typeInto(app, byTestId('api-key'), key);
  await typeInto(app, byTestId('base-url'), baseUrl);
  await typeInto(app, byTestId('model-name'), 'model-a');
  await (await findElement(app, 'the save button', byTestId('wizard-save'))).click();
  return findElement(app, 'the result', byTestId('wizard-result'), 60000);
}

// The result names the failure in Chinese; the peer's text shows only once 详情 is opened.
async function checkResult(result, name, { message, peer }) {
  await waitFor('the message', async () => (await result.getText()).includes(message), 10000);
  assert.equal(await detailsShown(app.driver, result), false);
  await shot(name);
  await (await result.findElement(byText('summary', '详情'))).click();
  await waitFor('the peer text', () => detailsShown(app.driver, result));
  assert.match(await (await result.findElement(By.css('details pre'))).getText(), peer);
  await shot(`${name}-details`);
}

test('a refused key and an unreachable provider read in Chinese, with the peer text behind 详情', async () => {
  await waitFor('the dashboard', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'), 30000);
  await (await findElement(app, 'the AI-model tab', byTestId('tab-aimodel'))).click();
  await typeInto(app, byTestId('wizard-search'), 'custom');
  await (await findElement(app, 'the custom provider', byTestId('provider-custom'))).click();

  let result = await saveCustom({ key: 'sk-wrong-key', baseUrl: world.url('provider', '/v1') });
  await checkResult(result, 'refused-key', { message: '401: API Key 无效或已过期', peer: /Incorrect API key provided/ });

  await (await result.findElement(byText('button', '修改凭证'))).click();
  const nobody = await freePort();
  result = await saveCustom({ key: 'sk-test-good', baseUrl: `http://127.0.0.1:${nobody}/v1` });
  await checkResult(result, 'unreachable', { message: '网络请求失败，请检查网络连接或代理设置', peer: /[A-Za-z]{5,}/ });

  // Neither failed check wrote a provider.
  assert.equal(tool.config().models, undefined);
});
