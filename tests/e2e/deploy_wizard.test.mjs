// The deploy wizard as the user reaches it from the home page, driven against the real back end.
// A run is taken through step 1 only against the local fakes, whose addresses every measurement uses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { ARTIFACTS, captureThemes, makeHome, startApp, startFakeWorld, typeInto, waitFor } from './support.mjs';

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
  // Before a run the marquee lights a step and then the arrow behind it, in the look of a run's
  // current step and of a finished step's arrow: the primary colour, the step in bold.
  const look = await waitFor('a step and an arrow lit by the marquee', () =>
    app.driver.executeScript(`
      const step = document.querySelector('.step-row li[data-step][data-marquee]');
      const arrow = document.querySelector('.step-row .step-arrow[data-marquee]');
      const dark = document.querySelector('.step-row li[data-step]:not([data-marquee])');
      if (!step || !arrow || !dark) return null;
      const primary = getComputedStyle(document.documentElement).getPropertyValue('--c-primary').trim();
      const probe = document.createElement('span');
      probe.style.color = primary;
      document.body.append(probe);
      const want = getComputedStyle(probe).color;
      probe.remove();
      const c = (el) => getComputedStyle(el);
      return { step: [c(step).color, c(step).fontWeight], arrow: c(arrow).color, dark: c(dark).color, want };
    `),
  );
  assert.deepEqual(look.step, [look.want, '600']);
  assert.equal(look.arrow, look.want);
  assert.notEqual(look.dark, look.want);
  // The web view paints after the DOM settles; give it a frame or two before the capture.
  await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));');
  mkdirSync(ARTIFACTS, { recursive: true });
  execFileSync('import', ['-window', 'root', path.join(ARTIFACTS, 'deploy-wizard.png')]);
});

const SHOTS = path.join(ARTIFACTS, 'deploy');

const shoot = (driver, name) => captureThemes(driver, path.join(SHOTS, name));

test('a relative install path is refused by the form itself and nothing starts', async () => {
  const d = app.driver;
  const field = By.css('.install-form input');
  await typeInto(app, field, 'relinst');
  await (await d.findElement(byText('button', '开始部署'))).click();
  const alert = await waitFor('the refusal', async () => (await d.findElements(By.css('.install-form [role=alert]')))[0]);
  assert.equal(await alert.getText(), '安装路径必须是以 / 开头的完整路径！请重新填写或选择安装目录。');
  assert.equal(await (await d.findElement(field)).getAttribute('aria-invalid'), 'true');
  assert.equal((await d.findElements(By.css('.env-grid li'))).length, 0);
  assert.equal((await d.findElements(byText('button', '开始部署'))).length, 1);
  await shoot(d, 'relative-path');
  await typeInto(app, field, path.join(home.home, 'revirizirer'));
  await waitFor('the refusal gone', async () => (await d.findElements(By.css('.install-form [role=alert]'))).length === 0);
});

test('step 1 against the fakes shows the checklist with an icon per row; a cancelled run is gone on return', async () => {
  const world = await startFakeWorld();
  const runHome = makeHome();
  Object.assign(runHome.env, world.env);
  runHome.env.VK_PROCESS_SCOPE = runHome.root;
  const run = await startApp(runHome);
  try {
    const d = run.driver;
    await (await waitFor('the deploy button', async () => (await d.findElements(byText('button', '立即部署')))[0])).click();
    await (await waitFor('the start button', async () => (await d.findElements(byText('button', '开始部署')))[0])).click();
    await waitFor('the end of step 1', async () => (await d.findElements(byText('button', '开始下载'))).length === 1, 60000);
    const rows = await d.findElements(By.css('.env-grid li'));
    assert.equal(rows.length, 7);
    for (const row of rows) {
      const status = await row.getAttribute('data-status');
      const icon = await row.findElement(By.css('.env-icon')).getAttribute('data-icon');
      assert.ok(['pass', 'warn', 'fail'].includes(status), `row status ${status}`);
      assert.equal(icon, { pass: 'check', warn: 'warning', fail: 'cross' }[status]);
    }
    await shoot(d, 'env-check');
    await (await d.findElement(byText('button', '取消部署'))).click();
    await waitFor('the home page', async () => (await d.getCurrentUrl()).endsWith('#/'));
    await (await waitFor('the deploy button', async () => (await d.findElements(byText('button', '立即部署')))[0])).click();
    await waitFor('the form of a fresh run', async () => (await d.findElements(byText('button', '开始部署'))).length === 1);
    assert.equal((await d.findElements(By.css('[role=dialog]'))).length, 0);
    await shoot(d, 'after-cancel');
  } finally {
    await run.stop();
    await world.stop();
    runHome.remove();
  }
});

