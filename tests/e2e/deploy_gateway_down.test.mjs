// A whole deployment through the wizard whose gateway never comes up: the success view says the tool
// is installed but the gateway did not start, and shows the way to the dashboard, where it starts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  answersHttp,
  ARTIFACTS,
  captureScreen,
  captureThemes,
  deployThroughConfig,
  endFakeGateway,
  findElement,
  startApp,
  startDeployWorld,
  waitFor,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'deploy-faults');
const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()='${text}']`);
const byTestId = (id) => By.css(`[data-testid="${id}"]`);

let world;
let home;
let app;
// The stand-in tool answers its gateway start without starting anything, until told otherwise.
let scenario;
before(async () => {
  ({ world, home, scenario } = await startDeployWorld());
  app = await startApp(home);
});
after(async () => {
  await app?.stop();
  endFakeGateway(home);
  await world?.stop();
  home?.remove();
});

// A failing test leaves the screen and the application's log beside the screenshots.
async function keepEvidence(fn) {
  try {
    await fn();
  } catch (e) {
    mkdirSync(SHOTS, { recursive: true });
    await captureScreen(app.driver, path.join(SHOTS, 'gateway-not-started-failure.png')).catch(() => undefined);
    writeFileSync(path.join(SHOTS, 'gateway-not-started-failure.log'), home.log());
    throw e;
  }
}

test('a gateway that never starts: installed but not started, and the dashboard starts it', () => keepEvidence(async () => {
  scenario({ 'gateway start': { stdout: 'Started\n' } });
  const find = (what, locator, ms) => findElement(app, what, locator, ms);
  const port = await deployThroughConfig(app, world);

  // The health step's own limits add up to four and a half minutes when every part of it is slow.
  const success = await find('the success view', byTestId('deploy-success'), 300000);
  assert.equal(await success.getAttribute('data-gateway'), 'not-started');
  assert.equal(await (await success.findElement(By.css('h3'))).getText(), 'Vostrelk 已安装，但网关未能启动');
  assert.equal(await (await success.findElement(byTestId('success-start-hint'))).getText(), '请打开控制台，在首页点击「启动服务」');
  assert.doesNotMatch(await success.getText(), /已成功部署|网关正在运行/);
  // The health step says that it failed; one hint is given, not a second one about the port.
  const health = await find('the health step', By.xpath("//ol[contains(@class,'step-row')]/li[.//span[normalize-space()='健康检查']]"));
  assert.equal(await health.getAttribute('data-status'), 'failed');
  assert.equal((await success.findElements(byTestId('success-port-taken'))).length, 0);
  assert.equal(await answersHttp(port), false);
  await captureThemes(app.driver, path.join(SHOTS, 'gateway-not-started'));

  // The way it names: the dashboard, where the gateway starts once the tool lets it.
  scenario({});
  await (await success.findElement(byText('button', '打开控制台'))).click();
  await waitFor('the dashboard route', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'));
  const state = async () => (await app.driver.findElement(byTestId('gateway-state'))).getText();
  await waitFor('已停止', async () => (await state()) === '已停止', 60000);
  await (await find('the start button', byText('button', '启动服务'))).click();
  await waitFor('运行中', async () => (await state()) === '运行中', 90000);
  assert.ok(await answersHttp(port), 'the gateway answers on the chosen port');
}));
