// The deploy wizard as the user reaches it from the home page, driven against the real back end.
// A run is taken through step 1 only against the local fakes, whose addresses every measurement uses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { ARTIFACTS, captureScreen, makeHome, startApp, startFakeWorld, waitFor } from './support.mjs';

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

const SHOTS = path.join(ARTIFACTS, 'deploy');

async function shoot(driver, name) {
  for (const theme of ['light', 'dark']) {
    await driver.executeScript("document.documentElement.classList.toggle('dark', arguments[0] === 'dark')", theme);
    await captureScreen(driver, path.join(SHOTS, `${name}-${theme}.png`));
  }
  await driver.executeScript("document.documentElement.classList.remove('dark')");
}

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

// ---- Downloads that go wrong, walked in the real window against the fake world ----

const ARCHIVE = '/v22.14.0/node-v22.14.0-darwin-x64.tar.gz';
const CDN_ARCHIVE = '/node-v22.14.0-darwin-x64.tar.gz';

// A fresh home and world, through step 1 to the "开始下载" button.
async function toDownload(env = {}) {
  const world = await startFakeWorld();
  const runHome = makeHome();
  Object.assign(runHome.env, world.env, env);
  runHome.env.VK_PROCESS_SCOPE = runHome.root;
  const run = await startApp(runHome);
  const d = run.driver;
  await (await waitFor('the deploy button', async () => (await d.findElements(byText('button', '立即部署')))[0])).click();
  await (await waitFor('the start button', async () => (await d.findElements(byText('button', '开始部署')))[0])).click();
  await waitFor('the end of step 1', async () => (await d.findElements(byText('button', '开始下载'))).length === 1, 120000);
  const downloads = path.join(runHome.home, 'revirizirer', 'downloads');
  return {
    world,
    run,
    d,
    downloads,
    filesLeft: () => (existsSync(downloads) ? readdirSync(downloads) : []),
    text: async (id) => {
      const [el] = await d.findElements(By.css(`[data-testid="${id}"]`));
      return el ? el.getText() : null;
    },
    async end() {
      await run.stop();
      await world.stop();
      runHome.remove();
    },
  };
}

test('a cut mirror download goes to the CDN, whose archive fails its checksum: the dialog names both digests and nothing is left', async () => {
  const w = await toDownload();
  try {
    const manifest = await (await fetch(w.world.url('cdn', '/manifest.json'))).json();
    const expected = manifest.node.packages['darwin-x64'].sha256;
    const wrong = 'this is not the archive the manifest names';
    const actual = createHash('sha256').update(wrong).digest('hex');
    await w.world.route('nodedist', ARCHIVE, { generated_size: 5_000_000, chunk_bytes: 65536, abort_after: 300_000 });
    await w.world.route('cdn', CDN_ARCHIVE, { body: wrong, content_type: 'application/octet-stream' });
    await (await w.d.findElement(byText('button', '开始下载'))).click();
    await waitFor('the failure dialog', async () => (await w.text('failure-dialog')) !== null, 60000);
    assert.equal(await w.text('failure-cause'), `分层源 Node.js 下载失败: SHA256 校验失败：期望 ${expected}，实际 ${actual}`);
    const log = await w.text('failure-log');
    assert.match(log, new RegExp(`SHA256 校验失败 ❌ 期望: ${expected} 实际: ${actual}`));
    assert.equal((await w.world.requests('cdn', CDN_ARCHIVE)).length, 1);
    assert.deepEqual(w.filesLeft(), []);
    assert.equal((await w.d.findElements(By.xpath("//*[contains(., '实时速度')]"))).length, 0);
    await shoot(w.d, 'checksum-failure');
  } finally {
    await w.end();
  }
});

test('a stalled download shows no speed, ends after the idle limit, and the CDN completes it', async () => {
  const w = await toDownload({ VK_DOWNLOAD_IDLE_MS: '6000' });
  try {
    await w.world.route('nodedist', ARCHIVE, {
      generated_size: 30_000_000,
      chunk_bytes: 65536,
      chunk_interval_ms: 5,
      stall_after: 3_000_000,
    });
    await (await w.d.findElement(byText('button', '开始下载'))).click();
    await waitFor('a speed while bytes arrive', async () => /实时速度：[1-9]/.test((await w.text('download-panel')) ?? ''), 30000);
    await waitFor('the speed of a silent transfer', async () => /10% · 实时速度：0\.00 MB\/s/.test((await w.text('download-panel')) ?? ''), 30000);
    await shoot(w.d, 'stalled-download');
    await waitFor('the CDN download after the idle limit', async () => (await w.world.requests('cdn', CDN_ARCHIVE)).length === 1, 60000);
    await waitFor('the install step', async () => (await w.text('install-panel')) !== null || (await w.text('config-panel')) !== null, 120000);
    assert.equal(await w.text('failure-dialog'), null);
    assert.equal((await w.world.requests('nodedist', ARCHIVE)).length, 1);
  } finally {
    await w.end();
  }
});

test('cancelling a stalled download goes home at once and removes its temporary file', async () => {
  const w = await toDownload();
  try {
    await w.world.route('nodedist', ARCHIVE, { generated_size: 30_000_000, chunk_bytes: 65536, stall_after: 3_000_000 });
    await (await w.d.findElement(byText('button', '开始下载'))).click();
    await waitFor('the partial download on disk', async () => w.filesLeft().length === 1, 30000);
    await waitFor('the stall', async () => /10%/.test((await w.text('download-panel')) ?? ''), 30000);
    await (await w.d.findElement(byText('button', '取消部署'))).click();
    await waitFor('the home page', async () => (await w.d.getCurrentUrl()).endsWith('#/'));
    await waitFor('the temporary file removed', async () => w.filesLeft().length === 0, 10000);
    await shoot(w.d, 'stalled-cancelled');
  } finally {
    await w.end();
  }
});
