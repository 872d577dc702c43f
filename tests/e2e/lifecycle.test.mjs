// Start hidden, second launch, close to the tray, exit on request, and the tray's items.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import net from 'node:net';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { APP, collect, makeHome, startApp, waitFor, xdotool } from './support.mjs';

const visible = async (app) => (await app.invoke('plugin:window.is_visible')).value;

function closeButton(app) {
  // A real close request through the window manager, as the title bar's button sends.
  const [wid] = app.mainWindowIds();
  xdotool('windowactivate', '--sync', wid);
  xdotool('key', '--clearmodifiers', 'alt+F4');
}

test('--minimized starts hidden with the tray; a second launch shows the first instance and ends', async () => {
  const home = makeHome();
  const app = await startApp(home, ['--minimized', '--ga4-debug', '--ga4-debug', '--skip-doctor-fix', '--minimizedx']);
  try {
    assert.equal(await visible(app), false);
    // The tray's items exist as managed state once the tray is made.
    const texts = { showText: '显示', checkUpdateText: '', quitText: 'Quit' };
    assert.deepEqual(await app.invoke('update_tray_menu', texts), { ok: true, value: null });
    assert.deepEqual(await app.invoke('automation:tray_menu', { id: 'none' }), { ok: true, value: true });
    assert.equal((await app.invoke('is_ga4_debug_enabled')).value, true);
    assert.equal((await app.invoke('is_skip_doctor_fix')).value, true);
    assert.equal((await app.invoke('is_skip_npm_install')).value, false);

    const second = spawnSync(APP, ['--skip-npm-install'], { env: home.env, timeout: 20000 });
    assert.equal(second.status, 0);
    await waitFor('the window to show', () => visible(app));
    assert.equal((await app.invoke('is_skip_npm_install')).value, false);
    assert.match(home.log(), /===== Vostrelk App 启动 =====/);
    assert.match(home.log(), /\[setup\] version=1\.5\.2, os=macos, arch=x86_64/);
  } finally {
    await app.stop();
    home.remove();
  }
});

test('a data folder that cannot be made holds no instance: every launch ends saying which folder and why', () => {
  const home = makeHome();
  const folder = path.join(home.data, 'com.rivoxen.vostrelktool');
  writeFileSync(folder, 'not a folder');
  try {
    for (const launch of ['first', 'second']) {
      const r = spawnSync(APP, ['--minimized'], { env: home.env, timeout: 20000, encoding: 'utf8' });
      assert.equal(r.status, 1, launch);
      const said = `running the application failed: cannot create the data folder ${folder}: `;
      assert.ok(r.stderr.includes(said), `${launch}: ${r.stderr}`);
    }
  } finally {
    home.remove();
  }
});

test('launches that trickle in hold nothing: a second launch meanwhile shows the window and ends', async () => {
  const home = makeHome();
  const app = await startApp(home, ['--minimized']);
  const socket = path.join(home.data, 'com.rivoxen.vostrelktool', 'instance.sock');
  // Several connections to the instance socket each send a launch a byte now and then, never
  // ending it: read one after another, they would hold the instance past the launch's limit.
  const slow = [];
  for (let i = 0; i < 5; i++) {
    const c = net.createConnection(socket);
    c.on('error', () => {});
    slow.push(c);
  }
  const drip = setInterval(() => slow.forEach((c) => c.write(' ')), 500);
  try {
    await Promise.all(slow.map((c) => new Promise((resolve) => c.once('connect', resolve))));
    slow.forEach((c) => c.write('{"ar'));
    // Spawned without blocking this process, so the drip goes on while the launch waits.
    const status = await new Promise((resolve) => {
      const second = spawn(APP, [], { env: home.env, stdio: 'ignore' });
      second.on('exit', (code) => resolve(code));
    });
    assert.equal(status, 0);
    await waitFor('the window to show', () => visible(app));
  } finally {
    clearInterval(drip);
    slow.forEach((c) => c.destroy());
    await app.stop();
    home.remove();
  }
});

test('the tray check-update item shows the window and emits tray-check-update; quit ends the application', async () => {
  const home = makeHome();
  const app = await startApp(home, ['--minimized']);
  try {
    const seen = await collect(app.driver, 'tray-check-update');
    await app.invoke('automation:tray_menu', { id: 'check_update' });
    await waitFor('the event', async () => (await seen()).length === 1);
    assert.deepEqual(await seen(), [null]);
    assert.equal(await visible(app), true);
    await app.invoke('plugin:window.hide');
    await app.invoke('automation:tray_menu', { id: 'show' });
    await waitFor('the window to show', () => visible(app));
    app.invoke('automation:tray_menu', { id: 'quit' }).catch(() => {});
    await waitFor('the application to end', () => app.ended());
  } finally {
    await app.stop();
    home.remove();
  }
});

for (const settings of [null, '{"close_to_tray": tr', '{"close_to_tray": true}']) {
  test(`the close button hides to the tray (settings file: ${settings ?? 'none'}), and closes after request_exit`, async () => {
    const home = makeHome();
    if (settings !== null) {
      mkdirSync(path.join(home.home, '.vostrelk'), { recursive: true });
      writeFileSync(path.join(home.home, '.vostrelk', 'app_settings.json'), settings);
    }
    const app = await startApp(home);
    try {
      await waitFor('the main window', () => app.mainWindowIds().length === 1);
      const records = await collect(app.driver, 'log://log');
      closeButton(app);
      await waitFor('the window to hide', async () => !(await visible(app)));
      await waitFor('the log line', () => home.log().includes('[window] 主窗口最小化到托盘'));
      // The back end's log records reach the page too.
      await waitFor('the log record event', async () =>
        (await records()).some((r) => r.level === 3 && r.message === '[window] 主窗口最小化到托盘'));
      await app.invoke('plugin:window.show');
      await waitFor('the window to show', () => visible(app));
      assert.deepEqual(await app.invoke('request_exit'), { ok: true, value: null });
      await waitFor('the main window', () => app.mainWindowIds().length === 1);
      closeButton(app);
      await waitFor('the exit line', () => home.log().includes('===== Vostrelk App 退出（用户请求） ====='));
      await waitFor('the application to end', () => app.ended());
    } finally {
      await app.stop();
      home.remove();
    }
  });
}

test('with close_to_tray off the close button ends the application', async () => {
  const home = makeHome();
  mkdirSync(path.join(home.home, '.vostrelk'), { recursive: true });
  writeFileSync(path.join(home.home, '.vostrelk', 'app_settings.json'), '{"close_to_tray": false}');
  const app = await startApp(home);
  try {
    await waitFor('the main window', () => app.mainWindowIds().length === 1);
    closeButton(app);
    await waitFor('the application to end', () => app.ended());
    assert.doesNotMatch(home.log(), /主窗口最小化到托盘/);
  } finally {
    await app.stop();
    home.remove();
  }
});

test('local storage of our pages persists across restarts', async () => {
  const home = makeHome();
  try {
    let app = await startApp(home);
    await app.driver.executeScript(`localStorage.setItem('vostrelk-e2e', '保存')`);
    await app.stop();
    assert.ok(app.ended());
    app = await startApp(home);
    try {
      assert.equal(await app.driver.executeScript(`return localStorage.getItem('vostrelk-e2e')`), '保存');
    } finally {
      await app.stop();
    }
  } finally {
    home.remove();
  }
});
