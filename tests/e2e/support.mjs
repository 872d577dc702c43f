// Drives the real application through WebKitWebDriver: one private home per test,
// a driver on a free local port, and helpers that call the bridge from the page.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Builder, Capabilities } from 'selenium-webdriver';

export const APP = process.env.VK_APP_BINARY;
export const ARTIFACTS = process.env.VK_ARTIFACTS_DIR ?? path.join(os.tmpdir(), 'vk-artifacts');
const FAKES = process.env.VK_FAKES_DIR;
// The configured title, until the page sets its own product title through the bridge.
export const MAIN_TITLE = 'Vostrelk Deployment Assistant';
export const PAGE_TITLE = 'Vostrelk部署助手';

export function makeHome() {
  const root = mkdtempSync(path.join(os.tmpdir(), 'vk-e2e-'));
  const dirs = { root, home: path.join(root, 'home'), data: path.join(root, 'data'),
    config: path.join(root, 'config'), tools: path.join(root, 'tools') };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  const env = { ...process.env, HOME: dirs.home, XDG_DATA_HOME: dirs.data, XDG_CONFIG_HOME: dirs.config,
    FAKE_TOOLS_DIR: dirs.tools, PATH: `${FAKES}/bin:/usr/local/bin:/usr/bin:/bin` };
  delete env.XDG_RUNTIME_DIR;
  return {
    ...dirs,
    env,
    logFile: path.join(dirs.data, 'com.rivoxen.vostrelktool', 'logs', 'logs'),
    log() {
      return existsSync(this.logFile) ? readFileSync(this.logFile, 'utf8') : '';
    },
    toolCalls() {
      const f = path.join(dirs.tools, 'calls');
      return existsSync(f) ? readFileSync(f, 'utf8') : '';
    },
    remove() {
      rmSync(root, { recursive: true, force: true });
    },
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

export async function waitFor(what, fn, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

// Starts the application under the driver; the first window is the main one.
export async function startApp(home, args = []) {
  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], { env: home.env, stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  let driver;
  try {
    await waitFor('the driver', async () => (await fetch(`${url}/status`)).ok, 10000);
    const caps = new Capabilities();
    caps.setBrowserName('VostrelkTool');
    caps.set('webkitgtk:browserOptions', { binary: APP, args: ['--automation', ...args] });
    driver = await new Builder().usingServer(url).withCapabilities(caps).build();
    await driver.manage().setTimeouts({ script: 20000 });
  } catch (e) {
    driverProc.kill();
    throw e;
  }
  const app = {
    driver,
    invoke: (cmd, args = {}) => invoke(driver, cmd, args),
    async stop() {
      try {
        await driver.quit();
      } catch {
        // the application may have ended already
      }
      driverProc.kill();
    },
  };
  await waitFor('the bridge', () => driver.executeScript('return Boolean(window.__VK_IPC__)'));
  return app;
}

// Calls through the page's bridge; answers {ok, value} so refusals can be asserted.
export function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__VK_IPC__.invoke(arguments[0], arguments[1]).then(
       (v) => done({ ok: true, value: v }), (e) => done({ ok: false, value: String(e) }));`,
    cmd, args);
}

// Collects the page's events of one name in window.__events[name].
export async function collect(driver, event) {
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__events = window.__events || {};
     window.__events[arguments[0]] = [];
     window.__VK_IPC__.listen(arguments[0], (e) => window.__events[e.event].push(e.payload)).then(() => done(true));`,
    event);
  return () => driver.executeScript('return window.__events[arguments[0]]', event);
}

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

export function mainWindowIds() {
  try {
    return xdotool('search', '--name', `^(${MAIN_TITLE}|${PAGE_TITLE})$`).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}
