// Settings, the two update dialogs and the popup as a person meets them in the real window,
// against the fake world: a CDN manifest with a newer tool snapshot, an update-information
// service, a remote configuration with a popup.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  ARTIFACTS, deployFakeTool, makeHome, packageCount, offerToolSnapshot as offerSnapshot, startApp, startFakeWorld, toolSnapshot as snapshotIn,
  waitFor, xdotool,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'updates');
const FAKES = process.env.VK_FAKES_DIR;
const OLD = '2026.1.15';
const NEW = '2026.2.1';

let world;
let scratch;
before(async () => {
  world = await startFakeWorld();
  scratch = mkdtempSync(path.join(os.tmpdir(), 'vk-e2e-updates-'));
});
after(async () => {
  await world?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// ---- helpers ----

async function painted(app) {
  await app.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));',
  );
}
// The whole screen, so run-time windows such as the popup are in the picture too; light and dark.
async function shots(app, name) {
  mkdirSync(SHOTS, { recursive: true });
  for (const dark of [false, true]) {
    await app.driver.executeScript(`document.documentElement.classList.toggle('dark', ${dark})`);
    await painted(app);
    execFileSync('import', ['-window', 'root', path.join(SHOTS, `${name}-${dark ? 'dark' : 'light'}.png`)]);
  }
  await app.driver.executeScript(`document.documentElement.classList.remove('dark')`);
}
const go = (app, route) => app.driver.executeScript('location.hash = arguments[0]', `#${route}`);
const byText = (text) => By.xpath(`//button[normalize-space()='${text}']`);
const click = async (app, text) => (await waitFor(`the button ${text}`, async () => (await app.driver.findElements(byText(text)))[0])).click();
const dialogText = (app, id) =>
  waitFor(`the dialog ${id}`, async () => {
    const [d] = await app.driver.findElements(By.css(`[data-testid='${id}']`));
    return d ? d.getText() : '';
  });
// Read in one script, so that what is read is the dialog as it is now, not an element found one
// command earlier that the page may have drawn again since.
// `before` runs ahead of each look.
async function waitDialog(app, id, text, before = async () => undefined) {
  return waitFor(`${text} in ${id}`, async () => {
    await before();
    const t = await app.driver.executeScript(
      `return document.querySelector('[data-testid="' + arguments[0] + '"]')?.innerText ?? ''`, id);
    // A timeout then says what the dialog read instead.
    if (!t.includes(text)) throw new Error(`the dialog reads: ${JSON.stringify(t)}`);
    return t;
  }, 60000);
}
const switchOf = (app, id) => app.driver.findElement(By.id(id));
const checked = async (app, id) => (await switchOf(app, id)).isSelected();
async function settingsLoaded(app) {
  await go(app, '/settings');
  await waitFor('the settings switches', async () => (await switchOf(app, 'set-close-to-tray')).isEnabled());
}
const visible = async (app) => (await app.invoke('plugin:window.is_visible')).value;
function closeButton(app) {
  const [wid] = app.mainWindowIds();
  xdotool('windowactivate', '--sync', wid);
  xdotool('key', '--clearmodifiers', 'alt+F4');
}
function homeWithWorld() {
  const home = makeHome();
  Object.assign(home.env, world.env);
  return home;
}
// The automatic check after the device start-up finds the upgrade; the dashboard's link opens the prompt.
async function openUpgradeFromDashboard(app) {
  await waitFor('the dashboard', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'), 30000);
  // The link follows the version in one line and moves when the version arrives: wait for it first.
  await waitFor('the tool version', async () => {
    const [v] = await app.driver.findElements(By.css("[data-testid='tool-version']"));
    return v && /^\d/.test(await v.getText());
  }, 30000);
  const badge = await waitFor('the upgrade link', async () => (await app.driver.findElements(By.css("[data-testid='tool-upgrade-badge']")))[0], 30000);
  assert.ok((await badge.getText()).includes(NEW), await badge.getText());
  await badge.click();
}

const toolSnapshot = (version) => snapshotIn(scratch, version);
// The manifest names the new version with no snapshot for any platform: npm is the only road.
async function offerNpmOnly() {
  const manifest = JSON.parse(await (await fetch(world.url('cdn', '/manifest.json'))).text());
  manifest.vostrelk_with_deps = { version: NEW, packages: {} };
  await world.route('cdn', '/manifest.json', { json: manifest });
}
const offerToolSnapshot = (snap, nodeVersion) => offerSnapshot(world, snap, nodeVersion);

const toolVersion = (tool) => JSON.parse(readFileSync(path.join(tool.dir, 'package.json'), 'utf8')).version;
async function gatewayRunning(app) {
  const r = await app.invoke('check_gateway_status', { vostrelkBin: null });
  return r.ok && (r.value === true || r.value?.running === true);
}

// The gateway runs on the old tool when the user starts the offered upgrade.
async function upgradeWithGatewayRunning(app) {
  await app.invoke('start_gateway', {});
  await waitFor('the gateway', () => gatewayRunning(app), 30000);
  await openUpgradeFromDashboard(app);
  await click(app, '立即更新');
}

// ---- tests ----

test('a newer tool snapshot is offered and installed with progress; the gateway runs the new version', async () => {
  const home = homeWithWorld();
  const tool = await deployFakeTool(home, { version: OLD });
  const snap = { ...toolSnapshot(NEW), version: NEW };
  await offerToolSnapshot(snap);
  const app = await startApp(home);
  try {
    await openUpgradeFromDashboard(app);
    const prompt = await waitDialog(app, 'cli-upgrade-dialog', '组件更新可用');
    assert.match(prompt, new RegExp(`${OLD} → ${NEW}`));
    await shots(app, 'cli-upgrade-prompt');
    await click(app, '立即更新');
    await waitDialog(app, 'cli-upgrade-dialog', '正在安装更新');
    await shots(app, 'cli-upgrade-installing');
    const done = await waitDialog(app, 'cli-upgrade-dialog', '更新完成');
    assert.match(done, new RegExp(`v${NEW}`));
    await shots(app, 'cli-upgrade-success');
    assert.equal(toolVersion(tool), NEW);
    await waitFor('the gateway', () => gatewayRunning(app), 30000);
    await click(app, '完成');
    await waitFor('the dialog to close', async () => (await app.driver.findElements(By.css("[data-testid='cli-upgrade-dialog']"))).length === 0);
  } finally {
    await app.invoke('stop_gateway', {}).catch(() => undefined);
    await app.stop();
    home.remove();
  }
});

test('a new release that installs but whose gateway does not start is not taken: the cause is shown and the old tool runs again', async () => {
  const home = homeWithWorld();
  home.env.VK_PROCESS_SCOPE = home.root;
  const tool = await deployFakeTool(home, { version: OLD });
  const before = readFileSync(path.join(tool.dir, 'vostrelk.mjs'));
  // The release unpacks and answers its version, and its gateway refuses to start.
  const snap = { ...snapshotIn(path.join(scratch, 'no-gateway'), NEW, { fakeGateway: { refuse: true } }), version: NEW };
  await offerToolSnapshot(snap);
  const app = await startApp(home);
  try {
    await upgradeWithGatewayRunning(app);
    const failed = await waitDialog(app, 'cli-upgrade-dialog', '更新失败');
    assert.match(failed, new RegExp(`Vostrelk ${NEW} 安装后无法运行（[^\\n]+），已恢复升级前的版本`));
    assert.match(failed, /Gateway 无法启动/);
    assert.ok(!failed.includes('更新完成'), failed);
    // The snapshot did install; what it installed was taken back, and the row does not call it done.
    assert.match(failed, /已尝试的升级方式[\s\S]*CDN 快照：已安装，但未保留/);
    assert.ok(!failed.includes('已完成'), failed);
    assert.equal(toolVersion(tool), OLD);
    assert.deepEqual(readFileSync(path.join(tool.dir, 'vostrelk.mjs')), before);
    await waitFor('the restored gateway', () => gatewayRunning(app), 30000);
    await waitFor('the dashboard status and version', async () => {
      const read = (id) => app.driver.executeScript(
        `return document.querySelector('[data-testid="' + arguments[0] + '"]')?.textContent ?? ''`, id);
      return (await read('gateway-state')) === '运行中' && (await read('tool-version')).startsWith(OLD);
    }, 30000);
    await shots(app, 'cli-upgrade-new-tree-does-not-run');
    await click(app, '关闭');
    await waitFor('the dialog to close', async () => (await app.driver.findElements(By.css("[data-testid='cli-upgrade-dialog']"))).length === 0);
    await shots(app, 'cli-upgrade-new-tree-does-not-run-dashboard');
  } finally {
    await app.invoke('stop_gateway', {}).catch(() => undefined);
    await app.stop();
    home.remove();
  }
});

test('a cancelled tool upgrade leaves the old tool working', async () => {
  const home = homeWithWorld();
  const tool = await deployFakeTool(home, { version: OLD });
  const snap = { ...toolSnapshot(NEW), version: NEW };
  await offerToolSnapshot(snap, '22.15.0');
  const app = await startApp(home);
  try {
    await upgradeWithGatewayRunning(app);
    await waitFor('download progress', async () => {
      const t = await dialogText(app, 'cli-upgrade-dialog');
      return /正在下载更新[\s\S]*[1-9]\d*%/.test(t);
    }, 30000);
    await shots(app, 'cli-upgrade-downloading');
    await click(app, '取消下载');
    await waitFor('the dialog to close', async () => (await app.driver.findElements(By.css("[data-testid='cli-upgrade-dialog']"))).length === 0);
    assert.equal(toolVersion(tool), OLD);
    assert.equal(await gatewayRunning(app), true);
    const v = await app.invoke('get_vostrelk_version', {});
    assert.ok(!v.ok || String(v.value).includes(OLD), JSON.stringify(v));
  } finally {
    await app.invoke('stop_gateway', {}).catch(() => undefined);
    await app.stop();
    home.remove();
  }
});

test('an upgrade failing in both tiers shows each tier\'s stage, npm\'s own cause and what was tried; the old tool runs on', async () => {
  const home = homeWithWorld();
  home.env.VK_PROCESS_SCOPE = home.root;
  // npm is held below for as long as the screenshots take; its own limits must not end it first.
  home.env.VK_NPM_FETCH_TIMEOUT_MS = '600000';
  home.env.VK_NPM_IDLE_MS = '600000';
  const tool = await deployFakeTool(home, { version: OLD, realNpm: true });
  // The real npm asks the registry for the tool and is told it is not there; the answer's body
  // stops short until the test lets it go on, so npm is still resolving meanwhile.
  await world.route('npm', '/vostrelk', { status: 404, json: { error: 'not found' }, stall_after: 5 });
  // The snapshot is the faster road and goes first, but its bytes do not match the manifest.
  await offerToolSnapshot({ ...toolSnapshot(NEW), version: NEW, sha256: 'f'.repeat(64) });
  const app = await startApp(home);
  try {
    await upgradeWithGatewayRunning(app);
    const installing = await waitDialog(app, 'cli-upgrade-dialog', 'npm 安装：正在解析依赖');
    // The failed tier says how it ended and why, not the stage it was at.
    assert.match(installing, /CDN 快照：未成功（快照下载失败：文件校验未通过，下载的文件可能已损坏）/);
    assert.doesNotMatch(installing, /正在下载依赖/);
    assert.match(installing, /正在通过 npm 升级 Vostrelk 到/);
    await shots(app, 'cli-upgrade-tiers-installing');
    // "Resolving" shows once npm has started, which may be before its request reached the registry
    // (a busy machine's npm takes seconds to start), and a release lets go only what is held by
    // then: each look at the dialog lets the registry's held answers go on.
    const failed = await waitDialog(app, 'cli-upgrade-dialog', '更新失败', () => world.releaseStalls('npm'));
    // npm's own line is behind 详情; the sentence reads its kind of trouble.
    assert.match(failed, /先尝试 CDN 快照（[^）]+），再尝试 npm（服务器上没有找到所需的文件 \(404\)），均未成功/);
    assert.ok(!failed.includes('A complete log'), failed);
    assert.ok(!failed.includes('不回退'), failed);
    assert.match(failed, /已尝试的升级方式[\s\S]*CDN 快照：[^\n]*未成功[\s\S]*npm 安装：[^\n]*未成功/);
    assert.equal(toolVersion(tool), OLD);
    await waitFor('the restored gateway', () => gatewayRunning(app), 30000);
    // The status behind the dialog is the restored gateway's, not the one read while it was stopped.
    await waitFor('the dashboard status', async () => {
      const [el] = await app.driver.findElements(By.css("[data-testid='gateway-state']"));
      return el && (await el.getAttribute('textContent')) === '运行中';
    }, 20000);
    await shots(app, 'cli-upgrade-both-tiers-failed');
  } finally {
    await app.invoke('stop_gateway', {}).catch(() => undefined);
    await app.stop();
    home.remove();
  }
});

test('without a snapshot in the manifest npm is the only road: no fast-channel offer, and cancelling it brings the old tool back running', async () => {
  const home = homeWithWorld();
  home.env.VK_PROCESS_SCOPE = home.root;
  const tool = await deployFakeTool(home, { version: OLD, realNpm: true });
  const before = readFileSync(path.join(tool.dir, 'vostrelk.mjs'));
  // The real npm over the release's dependencies: they arrive at once and are counted, while the
  // tool's own tarball comes in for minutes, so npm is still at work when the user cancels.
  const tree = await world.npmTree([NEW], path.join(home.root, 'npm-tree'));
  await world.route('npm', tree[NEW].path, { file: tree[NEW].file, chunk_bytes: 16, chunk_interval_ms: 500 });
  await offerNpmOnly();
  const app = await startApp(home);
  try {
    await upgradeWithGatewayRunning(app);
    const installing = await waitDialog(app, 'cli-upgrade-dialog', 'npm 安装：已安装');
    assert.match(installing, /npm 安装：已安装 [1-9]\d* 个/);
    assert.ok(!installing.includes('切换到高速通道'), installing);
    assert.match(installing, /取消升级/);
    await shots(app, 'cli-upgrade-npm-only');
    await click(app, '取消升级');
    await waitFor('the dialog to close', async () => (await app.driver.findElements(By.css("[data-testid='cli-upgrade-dialog']"))).length === 0, 60000);
    assert.equal(toolVersion(tool), OLD);
    assert.deepEqual(readFileSync(path.join(tool.dir, 'vostrelk.mjs')), before);
    // Nothing of npm's half-work is left beside the old tool.
    assert.equal(packageCount(path.dirname(tool.dir)), 1);
    await waitFor('the restored gateway', () => gatewayRunning(app), 30000);
  } finally {
    await app.invoke('stop_gateway', {}).catch(() => undefined);
    await app.stop();
    home.remove();
  }
});

test('the real npm upgrades the tool over its dependencies: the dialog follows what npm fetched and ends on the new version running', async () => {
  const home = homeWithWorld();
  home.env.VK_PROCESS_SCOPE = home.root;
  const tool = await deployFakeTool(home, { version: OLD, realNpm: true });
  // The registry serves the new release over 28 dependencies, its packument late and its own
  // tarball trickling, so that each stage stays on screen a while.
  const tree = await world.npmTree([NEW], path.join(home.root, 'npm-tree'), { packumentDelayMs: 6000 });
  await world.route('npm', tree[NEW].path, { file: tree[NEW].file, chunk_bytes: 64, chunk_interval_ms: 100 });
  await offerNpmOnly();
  const app = await startApp(home);
  try {
    await upgradeWithGatewayRunning(app);
    await waitDialog(app, 'cli-upgrade-dialog', 'npm 安装：正在解析依赖');
    await shots(app, 'cli-upgrade-real-npm-resolving');
    const counting = await waitDialog(app, 'cli-upgrade-dialog', 'npm 安装：已安装');
    assert.match(counting, /npm 安装：已安装 \d+ 个/);
    await shots(app, 'cli-upgrade-real-npm-installing');
    const done = await waitDialog(app, 'cli-upgrade-dialog', '更新完成');
    assert.match(done, new RegExp(`v${NEW}`));
    await shots(app, 'cli-upgrade-real-npm-done');
    assert.equal(toolVersion(tool), NEW);
    assert.equal(packageCount(path.dirname(tool.dir)), 29);
    await waitFor('the gateway', () => gatewayRunning(app), 30000);
    await click(app, '完成');
    await waitFor('the dashboard version', async () => {
      const [v] = await app.driver.findElements(By.css("[data-testid='tool-version']"));
      return v && (await v.getText()).startsWith(NEW);
    }, 30000);
  } finally {
    await app.invoke('stop_gateway', {}).catch(() => undefined);
    await app.stop();
    home.remove();
  }
});

test('the tray item opens the self-update prompt; the download shows progress, cancels, and fails with its text', async () => {
  const home = homeWithWorld();
  const pkgName = 'VostrelkTool-1.6.0.zip';
  await world.route('cdn', `/${pkgName}`, { generated_size: 3_000_000, chunk_bytes: 16_384, chunk_interval_ms: 100 });
  await world.route('vinfo', '/api/vinfo', {
    vinfo_encrypt: true,
    json: {
      status: 1,
      data: {
        Version_number: '9.6.0', Version_description: '更快的部署\n修复托盘问题', Pubdate: '2026-12-01',
        Download_url: world.url('site', '/'), Download_silent_url: world.url('cdn', `/${pkgName}`),
        File_size_int: 3_000_000, available: 0, md5: '0123456789abcdef0123456789abcdef',
      },
    },
  });
  const app = await startApp(home);
  try {
    await app.invoke('automation:tray_menu', { id: 'check_update' });
    const prompt = await waitDialog(app, 'self-update-dialog', '发现新版本');
    assert.match(prompt, /v9\.6\.0 现已发布/);
    assert.match(prompt, /修复托盘问题/);
    await shots(app, 'self-update-prompt');
    await click(app, '立即升级');
    await waitFor('download progress', async () => /[1-9]\d*%/.test(await dialogText(app, 'self-update-dialog')), 30000);
    await shots(app, 'self-update-downloading');
    await click(app, '取消下载');
    await waitDialog(app, 'self-update-dialog', '立即升级');
    // A fast package whose digest does not match ends in the dialog's error view.
    await world.route('cdn', `/${pkgName}`, { body: 'not the package' });
    await click(app, '立即升级');
    const failed = await waitDialog(app, 'self-update-dialog', '升级失败');
    assert.match(failed, /安装包校验失败/);
    await shots(app, 'self-update-error');
    await click(app, '暂时跳过');
  } finally {
    await app.stop();
    home.remove();
  }
});

test('settings changed on the page survive a restart; close to tray hides the window on close', async () => {
  const home = homeWithWorld();
  try {
    let app = await startApp(home);
    try {
      await settingsLoaded(app);
      // The back end's defaults for a missing settings file.
      assert.deepEqual(
        await Promise.all(['set-close-to-tray', 'set-news-push', 'set-auto-update'].map((id) => checked(app, id))),
        [true, true, true],
      );
      for (const id of ['set-close-to-tray', 'set-news-push', 'set-auto-update', 'set-autostart'])
        await (await switchOf(app, id)).click();
      await waitFor('the autostart entry', async () => (await app.invoke('plugin:autostart.is_enabled')).value === true);
      await waitFor('close to tray stored', async () => (await app.invoke('get_app_settings')).value.close_to_tray === false);
      await shots(app, 'settings-page');
    } finally {
      await app.stop();
    }
    app = await startApp(home);
    try {
      await settingsLoaded(app);
      assert.deepEqual(
        await Promise.all(['set-autostart', 'set-close-to-tray', 'set-news-push', 'set-auto-update'].map((id) => checked(app, id))),
        [true, false, false, false],
      );
      await (await switchOf(app, 'set-close-to-tray')).click();
      await waitFor('close to tray stored', async () => (await app.invoke('get_app_settings')).value.close_to_tray === true);
      await waitFor('the main window', () => app.mainWindowIds().length === 1);
      closeButton(app);
      await waitFor('the window to hide', async () => !(await visible(app)));
      assert.equal(app.ended(), false);
    } finally {
      await app.stop();
    }
  } finally {
    home.remove();
  }
});

test('the popup opens bottom right of the main window\'s monitor, above the others and out of the task bar; "once" keeps it away next time', async () => {
  const home = homeWithWorld();
  // A card with round corners: the corners are see-through, so the screenshot shows whether the
  // page's own background fills the transparent window around the picture.
  const image = path.join(scratch, 'popup.png');
  execFileSync('convert', ['-size', '360x240', 'xc:none', '-fill', '#4f6bff', '-draw', 'roundrectangle 0,0 359,239 48,48',
    '-fill', 'white', '-pointsize', '36', '-gravity', 'center', '-annotate', '0', 'NEWS', image]);
  await world.route('site', '/popup.png', { file: image, content_type: 'image/png' });
  await world.route('config', '/remote-config.json', {
    json: {
      popup: {
        image_url: world.url('site', '/popup.png'),
        size: { width: 360, height: 240 },
        click_action: { type: 'app_route', target: '/settings' },
        close_behavior: { type: 'dismiss_days', dismiss_days: 7 },
        rules: { strategy: 'once', delay_seconds: 0 },
      },
    },
  });
  try {
    let app = await startApp(home);
    try {
      // An empty list is not an answer yet: the popup may still be on its way.
      const [wid] = await waitFor('the popup window', () => {
        try {
          const ws = xdotool('search', '--all', '--pid', String(app.pid), '--class', '.').split('\n').filter((w) => {
            try {
              return /Geometry: 360x240/.test(xdotool('getwindowgeometry', w));
            } catch {
              return false;
            }
          });
          return ws.length ? ws : null;
        } catch {
          return null;
        }
      }, 30000);
      const monitor = (await app.invoke('plugin:window.current_monitor')).value;
      const x = monitor.size.width / monitor.scaleFactor - 360 - 16;
      const y = monitor.size.height / monitor.scaleFactor - 240 - 48;
      await waitFor('the popup place', () => new RegExp(`Position: ${x},${y}`).test(xdotool('getwindowgeometry', wid)));
      const state = execFileSync('xprop', ['-id', wid, '_NET_WM_STATE'], { encoding: 'utf8' });
      assert.match(state, /_NET_WM_STATE_ABOVE/);
      assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/);
      await waitFor('the showing counted', async () =>
        JSON.parse((await app.driver.executeScript("return localStorage.getItem('vostrelk-popup-history')")) ?? '{}').count === 1);
      await shots(app, 'popup');
    } finally {
      await app.stop();
    }
    app = await startApp(home);
    try {
      // The decision is made at once (no delay, the configuration from its cache); give a window
      // that would come the time to appear.
      await new Promise((r) => setTimeout(r, 3000));
      assert.deepEqual((await app.invoke('plugin:window.get_all_windows')).value, ['main']);
    } finally {
      await app.stop();
    }
  } finally {
    home.remove();
  }
});

test('an upgrade cut off half-way is undone at the next start, and the user is told once', async () => {
  const home = homeWithWorld();
  const tool = await deployFakeTool(home, { version: OLD });
  // As a kill during the upgrade leaves it: the old tree aside, half of a new one in its place.
  const modules = path.dirname(tool.dir);
  renameSync(modules, path.join(path.dirname(modules), '.node_modules-before-upgrade'));
  mkdirSync(path.join(modules, 'half-written'), { recursive: true });
  let app = await startApp(home);
  try {
    const text = await waitDialog(app, 'restored-upgrade', '上次升级 Vostrelk 时被中断，已恢复为升级前的版本');
    assert.match(text, /升级未完成/);
    assert.equal(toolVersion(tool), OLD);
    assert.equal(existsSync(path.join(modules, 'half-written')), false);
    await shots(app, 'upgrade-restored-at-start');
    await click(app, '知道了');
    await waitFor('the notice to close', async () =>
      (await app.driver.findElements(By.css("[data-testid='restored-upgrade']"))).length === 0);
    await app.stop();
    app = await startApp(home);
    await waitFor('the dashboard', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'), 30000);
    const asked = await app.invoke('take_restored_upgrade', {});
    assert.deepEqual([asked.ok, asked.value], [true, false]);
    assert.equal((await app.driver.findElements(By.css("[data-testid='restored-upgrade']"))).length, 0);
  } finally {
    await app.stop();
    home.remove();
  }
});
