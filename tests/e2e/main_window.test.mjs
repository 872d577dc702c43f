// The main window as the user first sees it, and the bridge both ways.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { ARTIFACTS, PAGE_TITLE, collect, makeHome, startApp, waitFor, xdotool } from './support.mjs';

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

test('the page served from the asset table shows the home page with the version it asked the back end for, and the window is 908 x 688', async () => {
  await waitFor('the version answer', async () =>
    (await app.driver.findElement(By.css('[data-testid="app-version"]')).getText()) === 'v1.5.2');
  await app.driver.findElement(By.xpath("//button[text()='立即部署']"));
  assert.equal(await app.driver.getTitle(), 'VostrelkTool');
  assert.match(await app.driver.getCurrentUrl(), /^vostrelk:\/\/localhost\//);
  const [wid] = await waitFor('the main window', () => app.mainWindowIds().length && app.mainWindowIds());
  // The page fills the window's content area; the X window also holds the resize edges around it.
  assert.deepEqual(await app.driver.executeScript('return [window.innerWidth, window.innerHeight]'), [908, 688]);
  assert.match(xdotool('getwindowgeometry', wid), /Geometry: \d+x\d+/);
  await waitFor('the page title on the window', () => xdotool('getwindowname', wid) === PAGE_TITLE);
  mkdirSync(ARTIFACTS, { recursive: true });
  execFileSync('import', ['-window', 'root', path.join(ARTIFACTS, 'main-window.png')]);
});

test('every file of the front end asked for at once arrives whole and as its own', async () => {
  // The files are decoded on workers and answered in whatever order the workers finish.
  const dist = path.resolve(import.meta.dirname, '../../ui/dist');
  const files = readdirSync(dist, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => path.relative(dist, path.join(e.parentPath, e.name)));
  assert.ok(files.length > 20, `the front end has its parts (${files.length} files)`);
  const digest = (f) => createHash('sha256').update(readFileSync(path.join(dist, f))).digest('hex');
  const want = Object.fromEntries(files.map((f) => [f, digest(f)]));
  const got = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const hex = (b) => Array.from(new Uint8Array(b), (x) => x.toString(16).padStart(2, '0')).join('');
    Promise.all(arguments[0].map(async (f) => {
      const r = await fetch('/' + f);
      return [f, hex(await crypto.subtle.digest('SHA-256', await r.arrayBuffer()))];
    })).then((pairs) => done(Object.fromEntries(pairs)), (e) => done({ error: String(e) }));`, files);
  assert.deepEqual(got, want);
});

test('the window shrinks no further than a page of 820 x 620, whatever the frame around it', async () => {
  const [wid] = await waitFor('the main window', () => app.mainWindowIds().length && app.mainWindowIds());
  const page = () => app.driver.executeScript('return [window.innerWidth, window.innerHeight]');
  xdotool('windowsize', wid, '300', '200');
  // The window manager answers the request with the smallest size the window allows.
  await waitFor('the smallest page', async () => {
    const [w, h] = await page();
    return w < 908 && h < 688;
  }, 10000);
  await waitFor('the page to settle at the minimum', async () => JSON.stringify(await page()) === '[820,620]', 5000)
    .catch(async () => assert.deepEqual(await page(), [820, 620]));
  xdotool('windowsize', wid, '908', '688');
  await waitFor('the page back at its size', async () => (await page())[0] > 820, 10000);
});

test('events sent from a worker thread reach the page in the order sent', async () => {
  const seen = await collect(app.driver, 'e2e-burst');
  const r = await app.invoke('automation:async_events', { event: 'e2e-burst', count: 50 });
  assert.deepEqual(r, { ok: true, value: 50 });
  const got = await waitFor('all events', async () => {
    const e = await seen();
    return e.length === 50 && e;
  });
  assert.deepEqual(got.map((p) => p.n), [...Array(50).keys()]);
});

// Text that would end or break out of a script the events were written into.
const ECHO = {
  text: '中文',
  markup: '</script><script>window.__broken = 1</script>',
  quotes: '"]);window.__broken = 1;([\'',
  separators: 'a\u2028b\u2029c\nd',
  nested: [null, 0.5, { deep: ['✅'] }],
};

test('an event the page emits comes back to its listeners, its text as sent; after unlisten it does not', async () => {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const ipc = window.__VK_IPC__;
    const got = [];
    ipc.listen('e2e-echo', (e) => got.push(e.payload)).then(async (unlisten) => {
      await ipc.emit('e2e-echo', arguments[0]);
      await new Promise((r) => setTimeout(r, 300));
      unlisten();
      await ipc.emit('e2e-echo', { text: 'late' });
      await new Promise((r) => setTimeout(r, 300));
      done({ got, broken: window.__broken ?? null });
    });`, ECHO);
  assert.deepEqual(r, { got: [ECHO], broken: null });
});

test('application commands answer and unknown ones are refused with the dispatcher text', async () => {
  assert.deepEqual(await app.invoke('greet', { name: 'x' }), { ok: true, value: 'Hello, x! Welcome to Vostrelk!' });
  assert.deepEqual(await app.invoke('no_such_command'), { ok: false, value: 'Command no_such_command not found' });
  const bad = await app.invoke('greet', {});
  assert.equal(bad.ok, false);
  assert.match(bad.value, /missing required key name/);
});

test('framework commands outside the main window grants are refused; granted ones work', async () => {
  for (const cmd of ['plugin:window.set_size', 'plugin:window.set_always_on_top', 'plugin:fs.read_file']) {
    const r = await app.invoke(cmd, { value: true });
    assert.equal(r.ok, false, cmd);
    assert.match(r.value, /not allowed on window "main"/, cmd);
  }
  assert.deepEqual(await app.invoke('plugin:app.version'), { ok: true, value: '1.5.2' });
  assert.deepEqual(await app.invoke('plugin:window.set_title', { value: '标题' }), { ok: true, value: null });
  assert.deepEqual(await app.invoke('plugin:window.title'), { ok: true, value: '标题' });
  await app.invoke('plugin:window.set_title', { value: 'Vostrelk Deployment Assistant' });
  const m = await app.invoke('plugin:window.current_monitor');
  assert.equal(m.ok, true);
  assert.ok(m.value.size.width > 0 && m.value.scaleFactor >= 1);
});

test('the page cannot leave our scheme: an outside link goes to the system opener instead', async () => {
  await app.driver.executeScript(`location.href = 'https://example.invalid/help?x=1'`);
  await waitFor('the opener call', () => home.toolCalls().includes('xdg-open https://example.invalid/help?x=1'));
  assert.match(await app.driver.getCurrentUrl(), /^vostrelk:\/\/localhost\//);
  assert.equal(await app.driver.executeScript('return Boolean(window.__VK_IPC__)'), true);
});
