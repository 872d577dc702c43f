// The tool's configuration changed from outside while its gateway runs: the port edited by hand,
// the file damaged, the file deleted. The dashboard shows the gateway running where it listens and
// says what changed; a configuration it cannot read is an error on the page, never a default port.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  answersHttp, ARTIFACTS, captureThemes, controlsUnderToasts, deployFakeTool, endFakeGateway, freePort, makeHome, shownText, startApp,
  startFakeWorld, waitFor,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'gateway-config');
const byTestId = (id) => By.css(`[data-testid="${id}"]`);

let world;
let home;
let app;
let tool;
let file;

before(async () => {
  world = await startFakeWorld();
  home = makeHome();
  Object.assign(home.env, world.env);
  home.env.VK_PROCESS_SCOPE = home.root;
  tool = await deployFakeTool(home, { port: await freePort() });
  file = path.join(home.home, '.vostrelk', 'vostrelk.json');
  app = await startApp(home);
});
after(async () => {
  await app?.stop();
  endFakeGateway(home);
  await world?.stop();
  home?.remove();
});

const text = (id) => shownText(app.driver, id);
// What the overview says, read until it says `expected` (a timeout names what it said instead).
async function overviewSays(state, note) {
  return waitFor(`${state} / ${note}`, async () => {
    const got = [await text('gateway-state'), await text('gateway-note')];
    if (got[0] !== state || !(note instanceof RegExp ? note.test(got[1] ?? '') : got[1] === note))
      throw new Error(`the overview reads ${JSON.stringify(got)}`);
    return true;
  }, 60000);
}
// The page keeps saying it over several of its status rounds, not only once.
async function keepsSaying(state, note) {
  for (let i = 0; i < 4; i++) {
    await overviewSays(state, note);
    await new Promise((r) => setTimeout(r, 2500));
  }
}
const config = () => JSON.parse(readFileSync(file, 'utf8'));

test('a gateway running when its configuration changes from outside is shown running where it listens', async () => {
  const old = tool.port;
  await waitFor('the dashboard', async () => (await app.driver.getCurrentUrl()).endsWith('#/dashboard'), 30000);
  await overviewSays('运行中', null);
  assert.ok(await answersHttp(old));

  // The port edited by hand: the gateway still answers on the old one until it is restarted.
  const next = await freePort();
  writeFileSync(file, JSON.stringify({ ...config(), gateway: { ...config().gateway, port: next } }, null, 2));
  await keepsSaying('运行中', `Gateway 仍在端口 ${old} 上运行；配置中的端口已改为 ${next}，重启服务后生效`);
  assert.match(await text('gateway-pill'), /Vostrelk 运行中/);
  assert.ok(await answersHttp(old), 'the gateway still answers on the port it holds');
  await captureThemes(app.driver, path.join(SHOTS, 'port-changed'));

  // A restart takes the port the configuration names.
  await (await app.driver.findElement(byTestId('restart'))).click();
  await overviewSays('运行中', null);
  await waitFor('the gateway on the new port', () => answersHttp(next), 60000);
  assert.equal(await answersHttp(old), false);

  // The file damaged: its bytes stay as they are, and the gateway is still shown running.
  const damaged = '{ "gateway": { "port": ';
  writeFileSync(file, damaged);
  await keepsSaying('运行中', new RegExp(`^Gateway 仍在端口 ${next} 上运行，但配置文件无法读取\\s*详情$`));
  assert.equal(readFileSync(file, 'utf8'), damaged, 'the damaged file is left as it was');
  await captureThemes(app.driver, path.join(SHOTS, 'config-damaged'));

  // The file deleted: said, and not made again with a port of the page's choosing.
  rmSync(file);
  await keepsSaying('运行中', new RegExp(`^Gateway 仍在端口 ${next} 上运行，但配置文件无法读取\\s*详情$`));
  assert.equal(existsSync(file), false, 'nothing wrote a configuration in its place');
  await captureThemes(app.driver, path.join(SHOTS, 'config-missing'));

  // Stopped without a configuration: the page says why it cannot start, and starts nothing.
  await (await app.driver.findElement(byTestId('stop'))).click();
  await overviewSays('已停止', /^无法读取 Gateway 配置\s*详情$/);
  await waitFor('the port to close', async () => !(await answersHttp(next)), 15000);
  await (await app.driver.findElement(byTestId('start'))).click();
  const notice = await waitFor('the start refused', () => text('gateway-notice'), 60000);
  assert.match(notice, /^启动 Vostrelk 服务失败: .*(无法读取 Gateway 配置|Failed to read)/);
  assert.equal(await text('gateway-state'), '已停止');
  // The toast that says so lies over none of the page's controls.
  assert.deepEqual(await waitFor('the toast', () => controlsUnderToasts(app.driver)), []);
  await captureThemes(app.driver, path.join(SHOTS, 'config-missing-start-refused'));
  assert.equal(existsSync(file), false, 'nothing wrote a configuration in its place');
  assert.equal(await answersHttp(next), false);
});
