// Drives the real application through WebKitWebDriver: one private home per test,
// a driver on a free local port, and helpers that call the bridge from the page.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, symlinkSync,
  writeFileSync,
} from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Builder, By, Capabilities, Key } from 'selenium-webdriver';

export const APP = process.env.VK_APP_BINARY;
export const ARTIFACTS = process.env.VK_ARTIFACTS_DIR ?? path.join(os.tmpdir(), 'vk-artifacts');
const FAKES = process.env.VK_FAKES_DIR;
// The configured title, until the page sets its own product title through the bridge.
export const MAIN_TITLE = 'Vostrelk Deployment Assistant';
export const PAGE_TITLE = 'Vostrelk部署助手';

export function makeHome() {
  const root = mkdtempSync(path.join(os.tmpdir(), 'vk-e2e-'));
  const dirs = { root, home: path.join(root, 'home'), data: path.join(root, 'data'),
    config: path.join(root, 'config'), cache: path.join(root, 'cache'), state: path.join(root, 'state'),
    tools: path.join(root, 'tools') };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  // Every per-user folder inside the home, so neither the application nor WebKit writes the developer's own.
  const env = { ...process.env, HOME: dirs.home, XDG_DATA_HOME: dirs.data, XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache, XDG_STATE_HOME: dirs.state,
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
      // A process started from this home (a gateway the upgrade's recovery started again, an npm
      // still ending) would go on writing into it while it is removed; none outlives its test.
      endProcessesUnder(root);
      // The web view's storage process can still be writing its last files just after the window closed.
      try {
        rmSync(root, { recursive: true, force: true, maxRetries: 25, retryDelay: 200 });
      } catch (e) {
        // Something this test cannot see still writes there: say what, and leave the folder in the
        // temporary directory rather than fail a test whose checks all held.
        const left = spawnSync('find', [root, '-newermt', '-10 seconds'], { encoding: 'utf8' }).stdout;
        console.error(`the test home ${root} could not be removed (${e.code}); written last:\n${left}`);
      }
    },
  };
}

// Ends every process whose command line names `root` or whose working folder lies in it.
function endProcessesUnder(root) {
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    if (Number(pid) === process.pid) continue;
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      let cwd = '';
      try {
        cwd = readlinkSync(`/proc/${pid}/cwd`);
      } catch {
        // a process of another user, or one that just ended
      }
      if (cmd.includes(root) || cwd === root || cwd.startsWith(root + '/')) process.kill(Number(pid), 'SIGKILL');
    } catch {
      // it ended while we looked
    }
  }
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

// Each bound is what the wait takes on a quiet machine; it is stretched here, because a wait ends as
// soon as what it waits for is there, so a passing test pays nothing for it while a busy machine
// would otherwise fail a sound one.
const WAIT_SCALE = Number(process.env.VK_E2E_WAIT_SCALE) || 3;

export async function waitFor(what, fn, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs * WAIT_SCALE;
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

function withDeadline(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms * WAIT_SCALE);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Processes started for the tests, by pid; whatever a failed test leaves behind is ended
// when this test file's process ends, so it cannot outlive the file.
const started = new Set();
function killStarted() {
  for (const pid of started) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}
process.on('exit', killStarted);
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => {
    killStarted();
    process.exit(128 + os.constants.signals[sig]);
  });
}

// A zombie counts as ended: once its driver is gone nobody reaps it.
export function processEnded(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0] === 'Z';
  } catch {
    return true;
  }
}

function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

function exeOf(pid) {
  try {
    return realpathSync(`/proc/${pid}/exe`);
  } catch {
    return '';
  }
}

// The web processes an application instance started, each with the environment it was started with.
export function webProcessesOf(appPid) {
  return childrenOf(appPid)
    .filter((c) => path.basename(exeOf(c)) === 'WebKitWebProcess')
    .map((c) => {
      let env = {};
      try {
        env = Object.fromEntries(
          readFileSync(`/proc/${c}/environ`, 'utf8').split('\0').filter(Boolean).map((kv) => {
            const at = kv.indexOf('=');
            return [kv.slice(0, at), kv.slice(at + 1)];
          }),
        );
      } catch {
        // ended meanwhile
      }
      return { pid: c, env };
    });
}

function ownApp(driverPid) {
  const exe = realpathSync(APP);
  return childrenOf(driverPid).find((c) => exeOf(c) === exe);
}

async function endProcess(pid, graceMs) {
  const deadline = Date.now() + graceMs;
  while (!processEnded(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  const kill = !processEnded(pid);
  if (kill) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended meanwhile
    }
    while (!processEnded(pid)) await new Promise((r) => setTimeout(r, 20));
  }
  started.delete(pid);
  return kill;
}

// A driver on a port of its own: another suite on this machine may take the port between
// our probe and the driver's bind, and then the driver ends at once; try another port.
async function startDriver(env) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
    started.add(proc.pid);
    const url = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline && !processEnded(proc.pid)) {
      try {
        if ((await fetch(`${url}/status`)).ok && !processEnded(proc.pid)) return { proc, url };
      } catch {
        // not listening yet
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    await endProcess(proc.pid, 0);
    if (attempt === 3) throw new Error(`timed out waiting for the driver on port ${port}`);
  }
}

// Starts the application under the driver; the first window is the main one.
// The application is known by its pid, so each test sees and ends only its own instance.
// Unless told otherwise it waits until the page has left the device start-up overlay, as a person would.
export async function startApp(home, args = [], { waitForDevice = true } = {}) {
  const { proc: driverProc, url } = await startDriver(home.env);
  let pid;
  let driver;
  const stop = async () => {
    try {
      // The driver leaves a command unanswered when the application ends under it.
      if (driver) await withDeadline(driver.quit(), 5000, 'the driver to end the session');
    } catch {
      // the application may have ended already
    }
    // The driver may answer before it has ended the application, and being killed itself
    // it ends nothing: end our own instance by its pid, then the driver.
    const own = pid ?? ownApp(driverProc.pid);
    if (own && (await endProcess(own, 5000))) console.log(`the application (pid ${own}) outlived its session and was killed`);
    driverProc.kill();
    await endProcess(driverProc.pid, 5000);
  };
  try {
    const caps = new Capabilities();
    caps.setBrowserName('VostrelkTool');
    caps.set('webkitgtk:browserOptions', { binary: APP, args: ['--automation', ...args] });
    driver = await withDeadline(new Builder().usingServer(url).withCapabilities(caps).build(), 30000, 'the session');
    pid = ownApp(driverProc.pid);
    if (!pid) throw new Error(`the application is not a child of the driver at ${url}`);
    started.add(pid);
    await driver.manage().setTimeouts({ script: 20000 * WAIT_SCALE });
    await waitFor('the bridge', () => driver.executeScript('return Boolean(window.__VK_IPC__)'));
    if (waitForDevice && !args.includes('--minimized'))
      await waitFor(
        'the device start-up',
        () =>
          driver.executeScript(
            `return Boolean(document.querySelector('[data-testid="titlebar"]')) && !document.querySelector('[data-testid="device-overlay"]')`,
          ),
        30000,
      ).catch((e) => {
        // What the start-up was doing is in the application's log.
        throw new Error(`${e.message}\n--- the application's log, last lines ---\n${home.log().slice(-4000)}`);
      });
  } catch (e) {
    await stop();
    throw e;
  }
  return {
    driver,
    pid,
    invoke: (cmd, args = {}) => invoke(driver, cmd, args),
    ended: () => processEnded(pid),
    // The main windows of this instance only, mapped or not.
    mainWindowIds: () => mainWindowIds(pid),
    stop,
  };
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

export function mainWindowIds(pid) {
  const owner = pid ? ['--all', '--pid', String(pid)] : [];
  try {
    return xdotool('search', ...owner, '--name', `^(${MAIN_TITLE}|${PAGE_TITLE})$`).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// ---- The fake world: every outside service on 127.0.0.1, from one process (tests/fake_world). ----

// Starts the fake world; `world.env` points the application at it (merge it into home.env before
// startApp). `route(peer, path, replies)` scripts a peer, `requests(peer, path)` reads what it was sent.
export async function startFakeWorld() {
  const bin = process.env.VK_FAKE_WORLD;
  if (!bin || !existsSync(bin)) throw new Error(`fake world binary missing: ${bin}`);
  const proc = spawn(bin, ['--fakes', FAKES], { stdio: ['pipe', 'pipe', 'inherit'] });
  started.add(proc.pid);
  const hello = await new Promise((resolve, reject) => {
    let buf = '';
    // It packs the stand-in tool and a Node.js folder first, which takes long on a busy machine.
    const timer = setTimeout(() => reject(new Error('the fake world did not start')), 90000);
    proc.stdout.on('data', (d) => {
      buf += d;
      const nl = buf.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(JSON.parse(buf.slice(0, nl)));
      }
    });
    proc.on('exit', (code) => reject(new Error(`the fake world ended with ${code}`)));
  });
  const control = async (method, p, body) => {
    const res = await fetch(hello.control + p, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`fake world ${p}: ${text}`);
    return JSON.parse(text);
  };
  return {
    env: hello.env,
    peers: hello.peers,
    url: (peer, p = '') => hello.peers[peer] + p,
    // replies: one reply object or a list used in order, the last repeating:
    // {status, body | json | file, content_type, headers, head_delay_ms, chunk_bytes, chunk_interval_ms, vinfo_encrypt,
    //  abort_after (cut the connection after N body bytes), stall_after (go silent after N body bytes)}
    route: (peer, p, replies) =>
      control('POST', '/route', { peer, path: p, replies: Array.isArray(replies) ? replies : [replies] }),
    requests: (peer, p = '') =>
      control('GET', `/requests?peer=${encodeURIComponent(peer)}&path=${encodeURIComponent(p)}`),
    providerKeys: (keys) => control('POST', '/provider-keys', { keys }),
    npmPackage: (tgz) => control('POST', '/npm-package', { tgz }),
    // The stand-in tool at `versions` over `deps` generated dependencies, packed in `work`, its
    // packument answered after `packumentDelayMs`: answers {version: {path (the tarball on the npm
    // peer), file (its bytes on disk)}}.
    npmTree: (versions, work, { deps = 28, packumentDelayMs = 0 } = {}) =>
      control('POST', '/npm-tree', { versions, work, deps, packument_delay_ms: packumentDelayMs }),
    // Lets the peer's stalled bodies go on (a stalled body otherwise holds its connection until stop).
    releaseStalls: (peer) => control('POST', '/release-stalls', { peer }),
    // The peer refuses every connection (a host that cannot be reached) until set back online.
    offline: (peer, offline = true) => control('POST', '/offline', { peer, offline }),
    async stop() {
      proc.stdin.end();
      await endProcess(proc.pid, 3000);
    },
  };
}

// ---- A deployed stand-in tool in a private home, laid out like a real deployment. ----

// Lays out {home}/revirizirer/tools/node-v22.14.0-darwin-x64/bin/node (the machine's Node.js) and the
// stand-in tool in the npm layout; `port` goes to vostrelk.json (never 18789: tests use a free port).
// The tool's state folder (calls.jsonl, scenario.json) is {root}/tool-state, given by VK_FAKE_TOOL_DIR.
// The npm in the deployed Node.js folder is the scripted one (tests/fakes/npm): by default it
// fails the way npm fails against a registry it cannot reach; `npm` scripts it otherwise. It is
// for the pages that never mean to reach npm: it fails at once, where the real npm would first
// unpack a whole Node.js into the home and then retry the registry for seconds. A test about
// npm itself passes `realNpm`.
const NPM_UNREACHABLE = {
  exit: 1,
  steps: [{ stderr: 'npm error code ECONNREFUSED\nnpm error FetchError: request to the registry failed, reason: connect ECONNREFUSED\n' }],
};

// With `realNpm` the Node.js folder is the fake world's real Node.js 22 with its real npm (its
// cache in the test's home), and `npm` is not used.
export async function deployFakeTool(home, { version = '2026.1.15', port, scenario, config = {}, npm = NPM_UNREACHABLE,
  realNpm = false } = {}) {
  const root = path.join(home.home, 'revirizirer', 'tools');
  const nodeDir = path.join(root, 'node-v22.14.0-darwin-x64');
  const npmScenario = path.join(home.root, 'npm-scenario.json');
  if (realNpm) {
    mkdirSync(root, { recursive: true });
    execFileSync('tar', ['-xzf', NODE_ARCHIVE_FILE(), '-C', root]);
    home.env.npm_config_cache = path.join(home.root, 'npm-cache');
  } else {
    const bin = path.join(nodeDir, 'bin');
    mkdirSync(bin, { recursive: true });
    const machineNode = execFileSync('bash', ['-c', 'command -v node'], { encoding: 'utf8' }).trim();
    symlinkSync(machineNode, path.join(bin, 'node'));
    const npmBin = path.join(nodeDir, 'lib', 'node_modules', 'npm', 'bin');
    mkdirSync(npmBin, { recursive: true });
    copyFileSync(path.join(FAKES, 'npm', 'npm-cli.js'), path.join(npmBin, 'npm-cli.js'));
    writeFileSync(npmScenario, JSON.stringify(npm, null, 2));
    home.env.FAKE_NPM_SCENARIO = npmScenario;
  }
  const dir = path.join(root, 'vostrelk', 'node_modules', 'vostrelk');
  mkdirSync(dir, { recursive: true });
  const src = path.join(FAKES, 'tool');
  for (const f of readdirSync(src)) if (f.endsWith('.mjs')) copyFileSync(path.join(src, f), path.join(dir, f));
  const pkg = JSON.parse(readFileSync(path.join(src, 'package.json'), 'utf8'));
  writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ ...pkg, version }, null, 2));
  const gatewayPort = port ?? (await freePort());
  const dot = path.join(home.home, '.vostrelk');
  mkdirSync(dot, { recursive: true });
  const cfg = { ...config, gateway: { port: gatewayPort, mode: 'local', ...(config.gateway ?? {}) } };
  writeFileSync(path.join(dot, 'vostrelk.json'), JSON.stringify(cfg, null, 2));
  const state = path.join(home.root, 'tool-state');
  mkdirSync(state, { recursive: true });
  home.env.VK_FAKE_TOOL_DIR = state;
  if (scenario) writeFileSync(path.join(state, 'scenario.json'), JSON.stringify(scenario, null, 2));
  return {
    port: gatewayPort,
    dir,
    config: () => JSON.parse(readFileSync(path.join(dot, 'vostrelk.json'), 'utf8')),
    calls: () => {
      const f = path.join(state, 'calls.jsonl');
      return existsSync(f)
        ? readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
        : [];
    },
    scenario: (s) => writeFileSync(path.join(state, 'scenario.json'), JSON.stringify(s, null, 2)),
    npm: (s) => writeFileSync(npmScenario, JSON.stringify(s, null, 2)),
  };
}

export { freePort };

// Whether something answers HTTP on 127.0.0.1 at the port.
export async function answersHttp(port) {
  try {
    return (await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(2000) })).ok;
  } catch {
    return false;
  }
}

// The whole screen as a PNG, after the web view has painted its last change.
export async function captureScreen(driver, file) {
  await driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));');
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('import', ['-window', 'root', file]);
}

// The whole screen in the light and then the dark theme, as `${stem}-light.png` and `${stem}-dark.png`;
// the page is left in the light theme.
export async function captureThemes(driver, stem) {
  for (const dark of [false, true]) {
    await driver.executeScript("document.documentElement.classList.toggle('dark', arguments[0])", dark);
    await captureScreen(driver, `${stem}-${dark ? 'dark' : 'light'}.png`);
  }
  await driver.executeScript("document.documentElement.classList.remove('dark')");
}

// Whether the "详情" disclosure inside `container` shows its text. The driver's text of an element, and the
// box the web view gives it, include what a closed disclosure hides; the rendering's own answer does not.
export function detailsShown(driver, container) {
  return driver.executeScript(
    `const pre = arguments[0].querySelector('details pre');
     return Boolean(pre) && pre.checkVisibility();`,
    container,
  );
}

// What a person reads in the element with the test id without opening anything: the text of its closed
// "详情" disclosures left out (their label kept), lines as the page lays them out. Null while there is none.
export async function shownText(driver, id) {
  const [el] = await driver.findElements(byTestIdCss(id));
  if (!el) return null;
  return driver.executeScript(
    `const copy = arguments[0].cloneNode(true);
     copy.querySelectorAll('details:not([open]) > :not(summary)').forEach((n) => n.remove());
     copy.style.position = 'fixed';
     document.body.appendChild(copy);
     const text = copy.innerText;
     copy.remove();
     return text.trim();`,
    el,
  );
}

// ---- Signing in through the fake account service, as the sign-in window's page would. ----

const accountEnvelope = (data) => ({ json: { result: 1, message: 'ok', data }, content_type: 'application/json' });

// Scripts the account service so that the sign-in window's page reports success with `token` after a
// moment, and the user's base information answers for `username`.
// `expireTime` replaces the expiry the page hands over as it is (a past time, a text); a `token` of null
// leaves `user_token` out of the page's report.
export async function routeFakeSignIn(world, { token = 'tk-e2e', username = '测试用户', memberId = 42,
  expiresIn = 7200, expireTime } = {}) {
  const expiry = expireTime === undefined ? Math.floor(Date.now() / 1000) + expiresIn : expireTime;
  const data = JSON.stringify(token === null ? { expire_time: expiry } : { user_token: token, expire_time: expiry });
  const page = `<!doctype html><html><body><p>scan</p><script>
setTimeout(function () {
  var inner = JSON.stringify({ message: 'Channel_User_SignIn_Success', data: ${data} });
  window.cefQuery({ request: 'sendForwardWindowMessage:' + JSON.stringify({ forward_data: inner }) });
}, 300);
</script></body></html>`;
  await world.route('account', '/apiv2/user/getBaseInfo',
    accountEnvelope({ member_id: memberId, username, usericon: '', login_way: 3 }));
  await world.route('account', '/apiv2/clientlogin', { body: page, content_type: 'text/html; charset=utf-8' });
}

// Opens the sign-in window the way the page does and waits until its success has closed it.
export async function signInThroughFakeAccount(app, world) {
  const opened = await app.invoke('open_login_window');
  if (!opened.ok) throw new Error(`open_login_window: ${JSON.stringify(opened.value)}`);
  await waitFor('the login page request', async () => (await world.requests('account', '/apiv2/clientlogin')).length);
  await waitFor('the login window to close', async () => {
    const r = await app.invoke('plugin:window.get_all_windows');
    return r.ok && !r.value.includes('login');
  }, 20000);
}

// ---- Ports the tests keep from the application. ----

// Holds a port on 127.0.0.1 so that the application has to move off it; resolves with the server, or
// with null when the port is taken already (which is as good).
export function holdPort(port) {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.once('error', () => resolve(null));
    s.listen(port, '127.0.0.1', () => resolve(s));
  });
}

// ---- Shared roads of the deploy, update and whole-product tests: the wizard's provider step, a newer
// tool snapshot offered by the CDN, the gateway's pid, and a second launch of the application. ----

const byTestIdCss = (id) => By.css(`[data-testid="${id}"]`);

// The first element the locator finds, once there is one.
export function findElement(app, what, locator, ms = 20000) {
  return waitFor(what, async () => (await app.driver.findElements(locator))[0], ms);
}

// Empties a field and types into it, as a person does.
export async function typeInto(app, locator, text) {
  const el = await findElement(app, `the field ${locator}`, locator);
  await el.clear();
  await el.sendKeys(text);
}

// Step 4 of the wizard: the custom provider at the fake provider's address with `key` and `model`;
// the one-time tour that points at the provider field is closed first when it shows.
export async function chooseCustomProvider(app, world, { key, model = 'model-a' }) {
  const panel = await findElement(app, 'step 4', byTestIdCss('config-panel'), 240000);
  await (await panel.findElement(By.css('[data-testid="provider-select"] button'))).click();
  await typeInto(app, byTestIdCss('provider-search'), '自定义');
  await (await findElement(app, 'the custom provider', byTestIdCss('provider-custom'))).click();
  await typeInto(app, byTestIdCss('api-key'), key);
  await typeInto(app, byTestIdCss('base-url'), world.url('provider', '/v1'));
  await typeInto(app, byTestIdCss('model-name'), model);
}

// A fresh world and home for a whole deployment through the wizard: the stand-in tool the wizard
// installs keeps its state, and reads its scenario, under the home (`scenario` writes it).
export async function startDeployWorld() {
  const world = await startFakeWorld();
  const home = makeHome();
  const state = path.join(home.root, 'tool-state');
  Object.assign(home.env, world.env, { VK_FAKE_TOOL_DIR: state, VK_PROCESS_SCOPE: home.root });
  mkdirSync(state, { recursive: true });
  const scenario = (s) => writeFileSync(path.join(state, 'scenario.json'), JSON.stringify(s, null, 2));
  return { world, home, scenario };
}

// The wizard from the home page through step 4 with the custom provider on a free port checked as
// available, confirmed: what follows is the health step. Answers the port.
export async function deployThroughConfig(app, world) {
  const find = (what, locator, ms) => findElement(app, what, locator, ms);
  const button = (text) => By.xpath(`//button[normalize-space()='${text}']`);
  await (await find('the deploy button', button('立即部署'))).click();
  await (await find('the start button', button('开始部署'))).click();
  await (await find('the next button after step 1', button('开始下载'), 120000)).click();
  await find('step 4', byTestIdCss('config-panel'), 240000);
  await closeTour(app);
  const port = await freePort();
  const field = await find('the port field', byTestIdCss('gateway-port'));
  await field.sendKeys(Key.CONTROL, 'a');
  await field.sendKeys(String(port));
  const status = await find('the port status', byTestIdCss('port-status'));
  await waitFor('the port checked', async () => (await status.getText()) === `✅ 端口 ${port} 可用`, 20000);
  await chooseCustomProvider(app, world, { key: 'sk-test-good' });
  await (await find('the confirm button', byTestIdCss('confirm-config'))).click();
  return port;
}

// The tour of step 4, closed like any popover.
export async function closeTour(app) {
  const button = await findElement(app, 'the tour', By.css('.driver-popover-next-btn, .driver-popover-close-btn'), 10000);
  await button.click();
  await waitFor('the tour to close', async () => (await app.driver.findElements(By.css('.driver-popover'))).length === 0);
}

// The stand-in tool's package at `version`, packed in `dir` as the CDN's dependency snapshot;
// `pkg` is merged into its package.json (a release's own switches, such as `fakeGateway`).
export function toolSnapshot(dir, version, pkg = {}) {
  const tree = path.join(dir, `snap-${version}`);
  const pkgDir = path.join(tree, 'node_modules', 'vostrelk');
  mkdirSync(pkgDir, { recursive: true });
  const src = path.join(FAKES, 'tool');
  for (const f of readdirSync(src)) if (f.endsWith('.mjs')) copyFileSync(path.join(src, f), path.join(pkgDir, f));
  const meta = JSON.parse(readFileSync(path.join(src, 'package.json'), 'utf8'));
  writeFileSync(path.join(pkgDir, 'package.json'), JSON.stringify({ ...meta, ...pkg, version }, null, 2));
  // A snapshot without the bundled plugin folder is refused as incomplete, as a real one would be.
  mkdirSync(path.join(pkgDir, 'dist', 'extensions'), { recursive: true });
  const file = path.join(dir, `vostrelk-${version}-deps.tar.zst`);
  execFileSync('tar', ['--zstd', '-cf', file, '-C', tree, 'node_modules']);
  const bytes = readFileSync(file);
  return { file, version, name: path.basename(file), size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') };
}

// The CDN's manifest offers `snap`; with `nodeVersion` also a newer Node.js served slowly, so its
// download can be watched and cancelled, and without it the Node.js the world started with (an
// earlier test's newer Node.js would otherwise be offered again). `trickle` serves the snapshot
// itself in small pieces.
const startingNode = new WeakMap();
export async function offerToolSnapshot(world, snap, nodeVersion, { trickle = false } = {}) {
  const manifest = JSON.parse(await (await fetch(world.url('cdn', '/manifest.json'))).text());
  if (!startingNode.has(world)) startingNode.set(world, manifest.node ?? { version: '22.14.0', packages: {} });
  manifest.vostrelk_with_deps = {
    version: snap.version,
    packages: { 'darwin-x64': { url: snap.name, size: snap.size, sha256: snap.sha256 } },
  };
  if (nodeVersion) {
    manifest.node = {
      version: nodeVersion,
      packages: { 'darwin-x64': { url: `node-v${nodeVersion}-darwin-x64.tar.zst`, size: 4_000_000, sha256: '0'.repeat(64) } },
    };
    await world.route('cdn', `/node-v${nodeVersion}-darwin-x64.tar.zst`, {
      generated_size: 4_000_000, chunk_bytes: 16_384, chunk_interval_ms: 100,
    });
  } else manifest.node = startingNode.get(world);
  await world.route('cdn', '/manifest.json', { json: manifest });
  // The npm mirror trickles the new version, so the snapshot on the CDN is the faster road.
  await world.route('npm', `/vostrelk/-/vostrelk-${snap.version}.tgz`, {
    generated_size: 1_048_576, chunk_bytes: 1024, chunk_interval_ms: 100,
  });
  const pace = trickle ? { chunk_bytes: Math.max(256, Math.ceil(snap.size / 20)), chunk_interval_ms: 100 } : {};
  await world.route('cdn', `/${snap.name}`, { file: snap.file, content_type: 'application/octet-stream', ...pace });
}

// The stand-in gateway's pid (0 when none has run) from the tool's state folder.
export function fakeGatewayPid(home) {
  const f = path.join(home.env.VK_FAKE_TOOL_DIR ?? path.join(home.root, 'tool-state'), 'gateway.pid');
  return existsSync(f) ? Number(readFileSync(f, 'utf8')) || 0 : 0;
}

// Ends a stand-in gateway that a test left running.
export function endFakeGateway(home) {
  const pid = home && fakeGatewayPid(home);
  if (!pid) return;
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    // already ended
  }
}

// A second launch of the application in the same home: it hands over to the running one and ends.
export function launchAgain(home, args = []) {
  return spawnSync(APP, args, { env: home.env, timeout: 20000 });
}

// ---- A deploy run taken to its download step, for the tests of downloads that go wrong. ----

// The Node.js archive as the wizard asks its two sources for it.
export const NODE_MIRROR_ARCHIVE = '/v22.14.0/node-v22.14.0-darwin-x64.tar.gz';
export const NODE_CDN_ARCHIVE = '/node-v22.14.0-darwin-x64.tar.gz';
const NODE_ARCHIVE_FILE = () => path.join(FAKES, '.cache', 'node-v22.14.0-darwin-x64.tar.gz');

// A fresh home against a world of its own, through step 1 to the "开始下载" button. Which Node.js
// source the download tries first follows the speeds step 1 measures: the other source's archive
// trickles while step 1 probes it, so `first` ('mirror' or 'cdn') wins on any machine; afterwards
// both serve the archive whole again, and the test scripts what goes wrong. `env` goes to the application;
// `prepare(world)` runs before the application starts (a manifest of the test's own, say).
export async function deployToDownload({ first = 'mirror', env = {}, prepare } = {}) {
  const world = await startFakeWorld();
  if (prepare) await prepare(world);
  const home = makeHome();
  Object.assign(home.env, world.env, env);
  home.env.VK_PROCESS_SCOPE = home.root;
  const slow = first === 'mirror' ? ['cdn', NODE_CDN_ARCHIVE] : ['nodedist', NODE_MIRROR_ARCHIVE];
  const whole = { file: NODE_ARCHIVE_FILE(), content_type: 'application/octet-stream' };
  await world.route(...slow, { generated_size: 45_000_000, chunk_bytes: 4096, chunk_interval_ms: 100 });
  let app;
  const end = async () => {
    await app?.stop();
    await world.stop();
    home.remove();
  };
  try {
    app = await startApp(home);
    const d = app.driver;
    const button = (text) => By.xpath(`//button[normalize-space()='${text}']`);
    await (await findElement(app, 'the deploy button', button('立即部署'))).click();
    await (await findElement(app, 'the start button', button('开始部署'))).click();
    await findElement(app, 'the end of step 1', button('开始下载'), 120000);
    await world.route(...slow, whole);
    const manifest = JSON.parse(await (await fetch(world.url('cdn', '/manifest.json'))).text());
    const downloads = path.join(home.home, 'revirizirer', 'downloads');
    return {
      world,
      home,
      app,
      d,
      downloads,
      // The digest the manifest names for the archive (the archive's own when it names none).
      expectedSha256:
        manifest.node.packages['darwin-x64']?.sha256 ??
        createHash('sha256').update(readFileSync(NODE_ARCHIVE_FILE())).digest('hex'),
      archiveFile: NODE_ARCHIVE_FILE(),
      filesLeft: () => (existsSync(downloads) ? readdirSync(downloads) : []),
      // A run that failed once both sources had been tried: the failure dialog's last lines name the
      // mirror's download and then the CDN's, each was asked for once, nothing of either stays in
      // downloads/ and no live speed is left on screen. Answers the dialog's log text.
      async failedAfterBothSources() {
        const log = await this.text('failure-log');
        const tried = [...log.matchAll(/开始下载: (http:\S+?\.tar\.gz)/g)].map((m) => m[1]);
        const both = [world.url('nodedist', NODE_MIRROR_ARCHIVE), world.url('cdn', NODE_CDN_ARCHIVE)];
        if (tried.join() !== both.join()) throw new Error(`the sources tried: ${tried}\n${log}`);
        const asked = [await this.transfers('nodedist', NODE_MIRROR_ARCHIVE), await this.transfers('cdn', NODE_CDN_ARCHIVE)];
        if (asked.join() !== '1,1') throw new Error(`the archive was asked for ${asked} times`);
        if (this.filesLeft().length) throw new Error(`left in downloads/: ${this.filesLeft()}`);
        if ((await d.findElements(By.xpath("//*[contains(text(), '实时速度')]"))).length)
          throw new Error('a live speed is still shown');
        return log;
      },
      // How many times the peer was asked for the whole file at `p` (step 1's probes ask for ranges).
      transfers: async (peer, p) =>
        (await world.requests(peer, p)).filter((r) => !Object.keys(r.headers).some((k) => k.toLowerCase() === 'range'))
          .length,
      startDownload: async () => (await d.findElement(button('开始下载'))).click(),
      // The text of the element with the test id, or null while there is none.
      text: async (id) => {
        const [el] = await d.findElements(byTestIdCss(id));
        return el ? el.getText() : null;
      },
      shown: (id) => shownText(d, id),
      end,
    };
  } catch (e) {
    await end();
    throw e;
  }
}

// The controls of the page that a toast on screen lies over, by their text (empty when none is
// covered); answers null while no toast shows.
export function controlsUnderToasts(driver) {
  return driver.executeScript(`
    const toasts = [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.getBoundingClientRect());
    if (!toasts.length) return null;
    const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    return [...document.querySelectorAll('button, a[href], input, select, textarea, summary, [role="button"]')]
      .filter((c) => !c.closest('[data-sonner-toaster]') && c.checkVisibility())
      .filter((c) => { const r = c.getBoundingClientRect(); return r.width > 0 && toasts.some((t) => meets(t, r)); })
      .map((c) => c.innerText.trim() || c.getAttribute('aria-label') || c.tagName);`);
}

// Package folders in node_modules, scoped ones one by one.
export function packageCount(nm) {
  let n = 0;
  for (const e of readdirSync(nm, { withFileTypes: true })) {
    if (!e.isDirectory() || e.name.startsWith('.')) continue;
    n += e.name.startsWith('@') ? readdirSync(path.join(nm, e.name)).length : 1;
  }
  return n;
}
