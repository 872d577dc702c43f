// A deploy started on a machine that already has the tool removes all of it first. The user is
// asked, in a dialog that names what goes, with keeping it as the default; and a removal that
// cannot take everything says on screen what stays instead of claiming it cleaned up.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  ARTIFACTS,
  captureThemes,
  deployFakeTool,
  detailsShown,
  findElement,
  makeHome,
  startApp,
  startFakeWorld,
  waitFor,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'redeploy');
const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()='${text}']`);
const byTestId = (id) => By.css(`[data-testid="${id}"]`);

let world;
let home;
let app;
let tool;
// The entry made immutable, given back its attribute at the end so the home can go.
let locked;
before(async () => {
  world = await startFakeWorld();
  home = makeHome();
  Object.assign(home.env, world.env);
  home.env.VK_PROCESS_SCOPE = home.root;
  tool = await deployFakeTool(home, { config: { models: { providers: { custom: { apiKey: 'sk-kept' } } } } });
  app = await startApp(home);
});
after(async () => {
  await app?.stop();
  await world?.stop();
  if (locked) unlock(locked);
  home?.remove();
});

const shoot = (name) => captureThemes(app.driver, path.join(SHOTS, name));

// The wizard as a user reaches it on a deployed machine: the main menu's redeploy item.
async function openWizard() {
  await waitFor('the dashboard', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'), 30000);
  await app.driver.executeScript(`document.querySelector('.main-menu > button').click()`);
  await (await findElement(app, 'the redeploy item', By.xpath("//*[@role='menuitem'][normalize-space()='重新部署']"))).click();
  return findElement(app, 'the start button', byText('button', '开始部署'));
}

// An entry even root cannot delete: a file with the immutable attribute (where the file system
// and the test's privileges allow one).
function lockedEntry() {
  const f = path.join(home.home, 'revirizirer', 'locked', 'keep.txt');
  mkdirSync(path.dirname(f), { recursive: true });
  writeFileSync(f, 'stays');
  try {
    execFileSync('chattr', ['+i', f], { stdio: 'ignore' });
  } catch {
    return null;
  }
  locked = f;
  return f;
}
function unlock(f) {
  try {
    execFileSync('chattr', ['-i', f], { stdio: 'ignore' });
  } catch {
    // already gone or never locked
  }
}

test('the redeploy asks first, names what goes, and cancel, its default, keeps everything', async () => {
  const start = await openWizard();
  await start.click();
  const dialog = await findElement(app, 'the confirmation', byTestId('redeploy-confirm'));
  assert.equal(await (await dialog.findElement(By.css('h2'))).getText(), '重新部署将清除旧版环境');
  const items = await Promise.all((await dialog.findElements(By.css('li'))).map((li) => li.getText()));
  assert.deepEqual(items, ['配置文件及其中保存的 API Key', '已添加的渠道', '工作区与已安装的技能', 'Vostrelk CLI 及其 Node.js 运行环境']);
  await waitFor('cancel to hold the focus', async () => (await app.driver.switchTo().activeElement().getText()) === '取消');
  await shoot('confirm');

  await (await dialog.findElement(byText('button', '取消'))).click();
  await waitFor('the dialog to close', async () => (await app.driver.findElements(byTestId('redeploy-confirm'))).length === 0);
  assert.equal((await app.driver.findElements(byTestId('cleanup-panel'))).length, 0);
  assert.deepEqual(await app.invoke('is_vostrelk_deployed'), { ok: true, value: true });
  assert.equal(tool.config().models.providers.custom.apiKey, 'sk-kept');
  assert.ok(existsSync(path.join(home.home, 'revirizirer', 'tools', 'node-v22.14.0-darwin-x64', 'bin', 'node')));
  assert.doesNotMatch(home.toolCalls(), /launchctl bootout/);
  // Still the form of a run not started.
  await findElement(app, 'the start button', byText('button', '开始部署'));
});

test('a removal that cannot take everything names what stays and does not claim it cleaned up', async (t) => {
  const f = lockedEntry();
  if (!f) {
    t.skip('no immutable attribute here (file system or privileges)');
    return;
  }
  await (await findElement(app, 'the start button', byText('button', '开始部署'))).click();
  await (await findElement(app, 'the confirm button', byText('button', '清除并重新部署'))).click();
  const panel = await findElement(app, 'the cleanup panel', byTestId('cleanup-panel'), 30000);
  const error = await findElement(app, 'what stays', byTestId('cleanup-error'), 60000);
  // Each entry in the user's language; the system's own reason waits behind "详情".
  assert.equal(await (await error.findElement(By.css('p'))).getText(), '未能清理 1 项，以下内容仍在：');
  const entries = await error.findElements(byTestId('cleanup-left-entry'));
  assert.equal(entries.length, 1);
  assert.equal(await (await entries[0].findElement(By.css('.cleanup-left-what'))).getText(), f);
  assert.equal(await detailsShown(app.driver, entries[0]), false);
  // The log's lines come a frame at a time and may follow the answer: its last line is waited for.
  const text = await waitFor('the last line of the cleanup log', async () => {
    const t = await panel.getText();
    return /清理未完成/.test(t) && t;
  });
  assert.match(text, /部分旧版文件未能清理，将继续部署/);
  assert.match(text, /未能删除: .*locked\/keep\.txt/);
  assert.match(text, /清理未完成：已清理 \d+ 项，1 项未能删除/);
  assert.doesNotMatch(text, /清理完成！/);
  // Everything else of the installation went.
  assert.deepEqual(readdirSync(path.join(home.home, 'revirizirer')), ['locked']);
  assert.equal(existsSync(path.join(home.home, '.vostrelk')), false);
  await shoot('left-behind');
  await (await entries[0].findElement(byText('summary', '详情'))).click();
  await waitFor('the reason', () => detailsShown(app.driver, entries[0]));
  assert.equal(await (await entries[0].findElement(By.css('pre'))).getText(), 'Operation not permitted (os error 1)');
  await shoot('left-behind-details');
  // The panel waits for the user.
  await (await panel.findElement(byText('button', '关闭'))).click();
  await waitFor('the panel to close', async () => (await app.driver.findElements(byTestId('cleanup-panel'))).length === 0);
});
