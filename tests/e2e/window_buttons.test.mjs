// The window's own close, minimize and maximize buttons over the title area's top-left corner,
// clicked where a person sees them, in the light and the dark theme.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ARTIFACTS, makeHome, startApp, waitFor, xdotool } from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'window');
// Centres of close, minimize and maximize in page pixels: 20 px apart, in the middle of the 40 px bar.
const CENTRES = { close: [20, 20], minimize: [40, 20], maximize: [60, 20] };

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

const dom = (script, ...args) => app.driver.executeScript(script, ...args);
const mainId = () => waitFor('the main window', () => app.mainWindowIds()[0]);
function geometry(id) {
  const out = xdotool('getwindowgeometry', id);
  const [, x, y] = out.match(/Position: (-?\d+),(-?\d+)/);
  const [, w, h] = out.match(/Geometry: (\d+)x(\d+)/);
  return { x: +x, y: +y, w: +w, h: +h };
}
// Where the page's top-left corner is on the screen: inside the window's resize edges, which are as
// wide at the top as at the sides and the bottom.
async function pageOrigin(id) {
  const g = geometry(id);
  const inner = await dom('return { w: window.innerWidth, h: window.innerHeight }');
  const edge = (g.w - inner.w) / 2;
  return { x: g.x + edge, y: g.y + (g.h - inner.h - edge), g };
}
async function pointAt(id, which) {
  const o = await pageOrigin(id);
  xdotool('mousemove', '--sync', String(Math.round(o.x + CENTRES[which][0])), String(Math.round(o.y + CENTRES[which][1])));
  return o;
}
async function click(which) {
  const id = await mainId();
  xdotool('windowactivate', '--sync', id);
  await pointAt(id, which);
  xdotool('click', '1');
}
const state = async (flag) => (await app.invoke(`plugin:window.${flag}`)).value;
async function shotOfBar(name) {
  const id = await mainId();
  const o = await pageOrigin(id);
  await app.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));');
  mkdirSync(SHOTS, { recursive: true });
  const crop = `${Math.min(o.g.w, 908)}x90+${Math.round(o.x)}+${Math.round(o.y)}`;
  execFileSync('import', ['-window', 'root', '-crop', crop, path.join(SHOTS, `${name}.png`)]);
}
async function chooseInMenu(label) {
  await dom(`document.querySelector('.main-menu > button').click()`);
  await waitFor('the main menu', () => dom(`return Boolean(document.querySelector('[role="menu"]'))`));
  await dom(`[...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.includes(arguments[0])).click()`, label);
}

test('the buttons sit over the title area in the light and the dark theme, glyphs showing under the pointer', async () => {
  const id = await mainId();
  for (const [theme, label] of [['light', '浅色'], ['dark', '深色']]) {
    await chooseInMenu(label);
    await waitFor(`the ${theme} theme`, async () => (await dom(`return document.documentElement.classList.contains('dark')`)) === (theme === 'dark'));
    xdotool('mousemove', '--sync', '5', '5');
    await shotOfBar(`titlebar-${theme}`);
    await pointAt(id, 'minimize');
    await shotOfBar(`titlebar-${theme}-hover`);
  }
  await chooseInMenu('浅色');
  // Presses beside the buttons still move the window by the title area.
  const before = geometry(id);
  const o = await pageOrigin(id);
  xdotool('mousemove', '--sync', String(Math.round(o.x + 120)), String(Math.round(o.y + 20)));
  xdotool('mousedown', '1');
  for (let i = 1; i <= 8; i++) xdotool('mousemove', String(Math.round(o.x + 120 + i * 10)), String(Math.round(o.y + 20 + i * 8)));
  xdotool('mouseup', '1');
  const moved = await waitFor('the window to move', () => {
    const g = geometry(id);
    return g.x !== before.x || g.y !== before.y ? g : null;
  }, 5000);
  assert.ok(moved.x - before.x > 30, `moved from ${JSON.stringify(before)} to ${JSON.stringify(moved)}`);
});

test('minimize iconifies the window; it comes back when activated', async () => {
  const id = await mainId();
  await click('minimize');
  await waitFor('the window to be minimized', () => state('is_minimized'), 5000);
  assert.match(execFileSync('xprop', ['-id', id, '_NET_WM_STATE'], { encoding: 'utf8' }), /_NET_WM_STATE_HIDDEN/);
  xdotool('windowactivate', '--sync', id);
  await waitFor('the window to come back', async () => !(await state('is_minimized')), 5000);
});

test('maximize grows the window to the screen, and pressed again brings back its size', async () => {
  const id = await mainId();
  const before = geometry(id);
  await click('maximize');
  const big = await waitFor('the window to fill the screen', () => {
    const g = geometry(id);
    return g.w >= 1400 && g.h >= 860 ? g : null;
  }, 5000);
  assert.equal(await state('is_maximized'), true, JSON.stringify(big));
  await click('maximize');
  const back = await waitFor('the window to get its size back', () => {
    const g = geometry(id);
    return g.w === before.w && g.h === before.h ? g : null;
  }, 5000);
  assert.equal(await state('is_maximized'), false, JSON.stringify(back));
});

test('close hides the window with close-to-tray on, and ends the application with it off', async () => {
  assert.equal((await app.invoke('get_app_settings')).value.close_to_tray, true);
  await click('close');
  await waitFor('the window to hide', async () => !(await state('is_visible')), 5000);
  assert.ok(!app.ended());
  // The page's periodic refreshes pause on this: a window in the tray is a hidden document.
  await waitFor('the page to be hidden', async () => (await dom('return document.visibilityState')) === 'hidden', 5000);
  await waitFor('the log line', () => home.log().includes('[window] 主窗口最小化到托盘'));
  await app.invoke('automation:tray_menu', { id: 'show' });
  await waitFor('the window to show', () => state('is_visible'));
  await waitFor('the page to be shown', async () => (await dom('return document.visibilityState')) === 'visible', 5000);
  assert.deepEqual(await app.invoke('set_app_setting', { key: 'close_to_tray', value: false }), { ok: true, value: null });
  await click('close');
  await waitFor('the application to end', () => app.ended(), 10000);
});
