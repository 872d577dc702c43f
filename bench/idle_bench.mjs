// The dashboard left open and idle: the processor time of all the application's processes (the
// application and its WebKit processes) over a minute, against a bare WebKitGTK window showing a
// static page of one element, in alternating pairs.
//   bash tests/support/with-display.sh tests/support/with-keyring.sh node bench/idle_bench.mjs \
//     [--pairs 3] [--seconds 60]
// Also says, on standard error, which animations and timers the idle page still runs.
import { spawn } from 'node:child_process';
import {
  cpuByProcess,
  e2eEnvironment,
  endWindow,
  option,
  printFigure,
  sleep,
  startBareWindow,
  windowProcesses,
} from './window_bench_support.mjs';

e2eEnvironment();
const { deployFakeTool, endFakeGateway, makeHome, startApp, startFakeWorld, waitFor } = await import(
  '../tests/e2e/support.mjs'
);

const PAIRS = option('--pairs', 3);
const SECONDS = option('--seconds', 60);
const TOOLS = 'tools it ran';

// Percent of one core the processes used over the window, once the page has settled: the
// application, its WebKit processes and the tools it ran meanwhile, with the share of each.
async function idleCpu(pids, label) {
  const start = cpuByProcess(pids());
  await sleep(SECONDS * 1000);
  const end = cpuByProcess(pids());
  const share = Object.entries(end).map(([k, v]) => [k, ((v - (start[k] ?? 0)) / SECONDS) * 100]);
  console.error(`    ${label}: ${share.map(([k, v]) => `${k} ${v.toFixed(2)} %`).join(', ')}`);
  const sum = (pick) => share.filter(([k]) => pick(k)).reduce((a, [, v]) => a + v, 0);
  return { own: sum((k) => k !== TOOLS), tools: sum((k) => k === TOOLS) };
}

// The animations a driven window of the same dashboard still runs once it has settled.
async function listAnimations(world) {
  const home = makeHome();
  Object.assign(home.env, world.env);
  home.env.VK_PROCESS_SCOPE = home.root;
  await deployFakeTool(home);
  const app = await startApp(home);
  try {
    const d = app.driver;
    await waitFor('the dashboard', async () => (await d.getCurrentUrl()).endsWith('#/dashboard'), 30000);
    await waitFor(
      'the running gateway',
      () => d.executeScript("return document.querySelector('[data-testid=gateway-state]')?.textContent === '运行中'"),
      60000,
    );
    await sleep(5000);
    return await d.executeScript(
      `return document.getAnimations().map((a) => (a.animationName || a.constructor.name) + ' on ' +
         (a.effect && a.effect.target ? a.effect.target.tagName + '.' + a.effect.target.className : '?'))`,
    );
  } finally {
    await app.stop();
    endFakeGateway(home);
    home.remove();
  }
}

// The measured window runs as a user starts it, without a driver: a driven web view also reports
// every console message and page change to its automation session, which a user's window never does.
async function dashboard(first) {
  const world = await startFakeWorld();
  try {
    if (first) {
      const running = await listAnimations(world);
      console.error(`  animations running on the idle dashboard: ${running.length ? running.join('; ') : 'none'}`);
    }
    const home = makeHome();
    Object.assign(home.env, world.env);
    home.env.VK_PROCESS_SCOPE = home.root;
    await deployFakeTool(home);
    const app = spawn(process.env.VK_APP_BINARY, [], { env: home.env, stdio: 'ignore' });
    try {
      // The dashboard's status refresh found the gateway answering (after its auto-start).
      await waitFor('the dashboard to see the gateway running', () => /\[gateway-status\] port=\d+, http_ok=true/.test(home.log()), 60000);
      await sleep(5000);
      return await idleCpu(() => windowProcesses(app.pid), 'dashboard');
    } finally {
      await endWindow(app);
      endFakeGateway(home);
      home.remove();
    }
  } finally {
    await world.stop();
  }
}

async function bare() {
  const home = makeHome();
  const w = startBareWindow(home);
  try {
    await w.painted;
    await sleep(5000);
    return await idleCpu(() => windowProcesses(w.pid), 'bare window');
  } finally {
    await w.stop();
    home.remove();
  }
}

const ours = [];
const theirs = [];
for (let i = 0; i < PAIRS; i++) {
  // The order alternates so that a busy stretch of the machine favours neither side.
  if (i % 2 === 0) {
    ours.push(await dashboard(i === 0));
    theirs.push(await bare());
  } else {
    theirs.push(await bare());
    ours.push(await dashboard(false));
  }
  const [o, t] = [ours.at(-1), theirs.at(-1)];
  console.error(
    `  pair ${i + 1}: dashboard ${o.own.toFixed(2)} % (and ${o.tools.toFixed(2)} % in the tools it ran), ` +
      `bare window ${t.own.toFixed(2)} % of a core`,
  );
}
printFigure(`idle dashboard, application + WebKit, over ${SECONDS} s`, ours.map((r) => r.own), '% of a core', 1);
printFigure('  a bare window on a static page, the same', theirs.map((r) => r.own), '% of a core');
printFigure('  the difference, pair by pair', ours.map((r, i) => r.own - theirs[i].own), '% of a core');
printFigure('  the status tools the dashboard ran (lsof, ps)', ours.map((r) => r.tools), '% of a core');
process.exit(0);
