// The deploy wizard as the user reaches it from the home page, driven against the real back end.
// The run itself is not started here: its route measurements would reach outside hosts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { ARTIFACTS, makeHome, startApp, waitFor } from './support.mjs';

let home;
let app;
before(async () => {
  home = makeHome();
  app = await startApp(home);
});
after(async () => {
  await app?.stop();
  home?.remove();
});

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()='${text}']`);
const texts = async (css) => Promise.all((await app.driver.findElements(By.css(css))).map((e) => e.getText()));

test('the home page opens the wizard: six Chinese steps and the install path under the home folder', async () => {
  const cta = await waitFor('the deploy button', async () => (await app.driver.findElements(byText('button', '立即部署')))[0]);
  await cta.click();
  await waitFor('the wizard route', async () => (await app.driver.getCurrentUrl()).endsWith('#/deploy'));
  const steps = await waitFor('the step row', async () => {
    const s = await texts('.step-row .step-label');
    return s.length === 6 && s;
  });
  assert.deepEqual(steps, ['环境检测', '下载资源', '安装程序', '配置参数', '健康检查', '完成部署']);
  const input = await app.driver.findElement(By.css('.install-form input'));
  await waitFor('the default install path', async () => (await input.getAttribute('value')) === path.join(home.home, 'revirizirer'));
  await app.driver.findElement(byText('button', '开始部署'));
  // The web view paints after the DOM settles; give it a frame or two before the capture.
  await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));');
  mkdirSync(ARTIFACTS, { recursive: true });
  execFileSync('import', ['-window', 'root', path.join(ARTIFACTS, 'deploy-wizard.png')]);
});

