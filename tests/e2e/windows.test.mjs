// Run-time windows: the popup window's grants, and pages from elsewhere get no bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { execFileSync } from 'node:child_process';
import { collect, makeHome, startApp, waitFor, xdotool } from './support.mjs';

const xprop = (id, prop) => execFileSync('xprop', ['-id', id, prop], { encoding: 'utf8' });

let home;
let app;
let server;
const reports = [];
let serverUrl;

before(async () => {
  home = makeHome();
  server = http.createServer((req, res) => {
    if (req.method === 'POST') {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        reports.push(JSON.parse(body));
        res.end('ok');
      });
      return;
    }
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!doctype html><meta charset="utf-8"><title>outside</title><script>
      const report = (r) => fetch('/report', { method: 'POST', body: JSON.stringify(r) });
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vk;
      report({ where: 'load', ipc: typeof window.__VK_IPC__, handler: typeof h });
    </script>`);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  serverUrl = `http://127.0.0.1:${server.address().port}/`;
  app = await startApp(home);
});
after(async () => {
  await app?.stop();
  server?.close();
  home?.remove();
});

// Runs a script in the popup's page that reports through an event the main page collects.
async function inPopup(script) {
  const results = await collect(app.driver, 'e2e-popup-result');
  await app.invoke('automation:eval', {
    label: 'popup-window',
    script: `(async () => {
      const ipc = window.__VK_IPC__;
      const tryCall = (cmd, args) => ipc.invoke(cmd, args).then((v) => ({ cmd, ok: true, v }), (e) => ({ cmd, ok: false, e: String(e) }));
      const out = await (${script})(tryCall);
      await ipc.emit('e2e-popup-result', out);
    })()`,
  });
  return waitFor('the popup report', async () => (await results())[0]);
}

test('the popup window opens borderless where asked; it may emit, listen, read its monitor and close, and no other framework command', async () => {
  const r = await app.invoke('plugin:webview.create_webview_window', {
    options: { label: 'popup-window', url: 'index.html#/popup', title: 'e2e-popup', width: 360, height: 240, x: 20, y: 20,
      decorations: false, transparent: true, alwaysOnTop: true, skipTaskbar: true, focus: false, resizable: false },
  });
  assert.deepEqual(r, { ok: true, value: null });
  assert.deepEqual((await app.invoke('plugin:window.get_all_windows')).value.sort(), ['main', 'popup-window']);
  // Borderless at the asked place and size, above the others.
  const [pid] = await waitFor('the popup on screen', () => xdotool('search', '--name', '^e2e-popup$').split('\n'));
  await waitFor('the popup geometry', () => /Position: 20,20[\s\S]*Geometry: 360x240/.test(xdotool('getwindowgeometry', pid)));
  assert.match(xprop(pid, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/);
  assert.match(xprop(pid, '_NET_WM_STATE'), /_NET_WM_STATE_SKIP_TASKBAR/);
  await waitFor('the popup bridge', async () => {
    const seen = await collect(app.driver, 'e2e-ping');
    await app.invoke('automation:eval', { label: 'popup-window', script: `window.__VK_IPC__ && window.__VK_IPC__.emit('e2e-ping', 1)` });
    await new Promise((res) => setTimeout(res, 200));
    return (await seen()).length > 0;
  });
  const out = await inPopup(`async (tryCall) => [
    await tryCall('plugin:event.listen', { event: 'x' }),
    await tryCall('plugin:window.current_monitor', {}),
    await tryCall('plugin:window.set_title', { value: 'x' }),
    await tryCall('plugin:app.version', {}),
    await tryCall('plugin:webview.create_webview_window', { options: { label: 'other', url: 'index.html' } }),
    await tryCall('plugin:window.hide', {}),
    await tryCall('get_union_id_cmd', {}),
    await tryCall('greet', { name: 'popup' }),
    await tryCall('credential_store_read', { name: 'vostrelk_user_token' }),
    await tryCall('credential_store_write', { name: 'vostrelk_user_token', secret: 'from-popup' }),
    await tryCall('token_save_token', { token: 'sk-from-popup', userId: 3 }),
    await tryCall('cleanup_vostrelk', {}),
  ]`);
  const byCmd = Object.fromEntries(out.map((o) => [o.cmd, o]));
  assert.equal(byCmd['plugin:event.listen'].ok, true);
  assert.equal(byCmd['plugin:window.current_monitor'].ok, true);
  assert.equal(byCmd.get_union_id_cmd.v, 1111);
  // Its click address carries the application's version.
  assert.equal(byCmd['plugin:app.version'].ok, true);
  // The popup page's own application commands only: the user's secrets, the installation and
  // everything else are the main window's.
  const refusedCalls = ['plugin:window.set_title', 'plugin:webview.create_webview_window',
    'plugin:window.hide', 'greet', 'credential_store_read', 'credential_store_write', 'token_save_token',
    'cleanup_vostrelk'];
  for (const refused of refusedCalls) {
    assert.equal(byCmd[refused].ok, false, refused);
    assert.match(byCmd[refused].e, /not allowed on window "popup-window"/, refused);
  }
  const closed = await inPopup(`async (tryCall) => { setTimeout(() => tryCall('plugin:window.close', {}), 100); return 'closing'; }`);
  assert.equal(closed, 'closing');
  await waitFor('the popup to close', async () => (await app.invoke('plugin:window.get_all_windows')).value.length === 1);
});

test('a page served from 127.0.0.1 gets neither the bridge object nor the message handler', async () => {
  const r = await app.invoke('plugin:webview.create_webview_window', {
    options: { label: 'outside', url: serverUrl, width: 400, height: 300 },
  });
  assert.equal(r.ok, true);
  const rep = await waitFor('the outside page report', () => reports.find((x) => x.where === 'load'));
  assert.deepEqual(rep, { where: 'load', ipc: 'undefined', handler: 'undefined' });
  await app.invoke('plugin:window.close', { label: 'outside' });
});

test('the windows with the bridge cannot be given an outside page', async () => {
  for (const label of ['popup-window', 'main']) {
    const r = await app.invoke('plugin:webview.create_webview_window', { options: { label, url: serverUrl } });
    assert.equal(r.ok, false, label);
  }
  assert.deepEqual((await app.invoke('plugin:window.get_all_windows')).value, ['main']);
});
