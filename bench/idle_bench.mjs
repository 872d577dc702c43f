// The dashboard left open and idle: the processor time of all the application's processes (the
// application and its WebKit processes) over a minute, against a bare WebKitGTK window showing a
// static page of one element, in alternating pairs.
//   bash tests/support/with-display.sh tests/support/with-keyring.sh node bench/idle_bench.mjs \
//     [--pairs 3] [--seconds 60]
// Also says, on standard error, which animations and timers the idle page still runs.
import {
  cpuSeconds,
  e2eEnvironment,
  option,
  printFigure,
  sleep,
  startBareWindow,
  windowProcesses,
} from './window_bench_support.mjs';

e2eEnvironment();
const { deployFakeTool, makeHome, startApp, startFakeWorld, waitFor } = await import('../tests/e2e/support.mjs');

const PAIRS = option('--pairs', 3);
const SECONDS = option('--seconds', 60);

// Percent of one core the processes used over the window, once the page has settled.
async function idleCpu(pids) {
  const start = cpuSeconds(pids());
  await sleep(SECONDS * 1000);
  return ((cpuSeconds(pids()) - start) / SECONDS) * 100;
}

async function dashboard(first) {
  const world = await startFakeWorld();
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
    if (first) {
      const running = await d.executeScript(
        `return document.getAnimations().map((a) => (a.animationName || a.constructor.name) + ' on ' +
           (a.effect && a.effect.target ? a.effect.target.tagName + '.' + a.effect.target.className : '?'))`,
      );
      console.error(`  animations running on the idle dashboard: ${running.length ? running.join('; ') : 'none'}`);
    }
    return await idleCpu(() => windowProcesses(app.pid));
  } finally {
    await app.stop();
    await world.stop();
    home.remove();
  }
}

async function bare() {
  const home = makeHome();
  const w = startBareWindow(home);
  try {
    await w.painted;
    await sleep(5000);
    return await idleCpu(() => windowProcesses(w.pid));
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
  console.error(`  pair ${i + 1}: dashboard ${ours.at(-1).toFixed(2)} %, bare window ${theirs.at(-1).toFixed(2)} % of a core`);
}
printFigure(`idle dashboard, all processes, over ${SECONDS} s`, ours, '% of a core', 1);
printFigure('  a bare window on a static page, the same', theirs, '% of a core');
printFigure(
  '  the difference, pair by pair',
  ours.map((v, i) => v - theirs[i]),
  '% of a core',
);
process.exit(0);
