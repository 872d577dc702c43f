// The deploy page under a flood of `deploy:log` lines, in the real window: 100,000 lines sent
// from a back-end worker as fast as it can while a click lands on the page every 200 ms, then the
// page is left and the web process's memory read a minute later.
//   bash tests/support/with-display.sh tests/support/with-keyring.sh node bench/deploy_flood_bench.mjs \
//     [--lines 100000] [--runs 3] [--settle-s 60]
// Prints the longest click-to-paint (from just before the click is sent until the frame after its
// handler, on the shared wall clock), the clicks that never reached the page, and the web
// process's memory before entering the page and a minute after leaving it.
import { e2eEnvironment, option, printFigure, rssMb, sleep, webProcesses } from './window_bench_support.mjs';

e2eEnvironment();
const { makeHome, mainWindowIds, startApp, startFakeWorld, waitFor, xdotool } = await import('../tests/e2e/support.mjs');

const LINES = option('--lines', 100_000);
const RUNS = option('--runs', 3);
const SETTLE_MS = option('--settle-s', 60) * 1000;
const CLICK_EVERY_MS = 200;
const LINE = 'npm http fetch GET 200 https://registry.npmmirror.com/@scope/some-package/-/some-package-1.2.3.tgz 182ms (cache miss)';

// A 40 x 40 target in the page's bottom-right corner that records when each click was handled and
// when the frame after it was painted; the click's place inside it says which click it was.
const TARGET = `
  const t = document.createElement('div');
  t.id = 'bench-target';
  t.style.cssText = 'position:fixed;right:0;bottom:0;width:40px;height:40px;z-index:99999';
  window.__benchClicks = [];
  t.addEventListener('mousedown', (e) => {
    const r = t.getBoundingClientRect();
    const id = Math.round(e.clientY - r.top) * 40 + Math.round(e.clientX - r.left);
    requestAnimationFrame(() => requestAnimationFrame(() => window.__benchClicks.push({ id, painted: Date.now() })));
  });
  document.body.appendChild(t);`;

async function once() {
  const world = await startFakeWorld();
  const home = makeHome();
  Object.assign(home.env, world.env);
  home.env.VK_PROCESS_SCOPE = home.root;
  const app = await startApp(home);
  try {
    const d = app.driver;
    await d.manage().setTimeouts({ script: 600_000 });
    await sleep(5000);
    const before = rssMb(webProcesses(app.pid));
    await d.executeScript("location.hash = '#/deploy'");
    await waitFor('the wizard', () => d.executeScript("return Boolean(document.querySelector('[data-testid=deploy-wizard]'))"));
    await d.executeScript(TARGET);
    // The page sits inside the window's resize edges (as wide at the top as at the sides and the
    // bottom), so the clicks go to screen points worked out from the page's own size.
    const [win] = mainWindowIds(app.pid);
    const geo = Object.fromEntries(
      xdotool('getwindowgeometry', '--shell', win)
        .split('\n')
        .map((l) => l.split('=')),
    );
    const inner = await d.executeScript('return { w: window.innerWidth, h: window.innerHeight }');
    const edge = (Number(geo.WIDTH) - inner.w) / 2;
    const corner = {
      x: Math.round(Number(geo.X) + edge + inner.w - 40),
      y: Math.round(Number(geo.Y) + Number(geo.HEIGHT) - edge - 40),
    };
    xdotool('windowactivate', '--sync', win);
    // One click before the flood shows that the clicks reach the target where they are meant to.
    xdotool('mousemove', String(corner.x + 5), String(corner.y + 3), 'click', '1');
    await waitFor('a click on the target', () => d.executeScript('return window.__benchClicks.some((c) => c.id === 125)'));
    await d.executeScript('window.__benchClicks = []');
    const sent = new Map();
    let k = 0;
    let flooding = true;
    const clicker = (async () => {
      while (flooding) {
        const id = (k++ * 7) % 1600;
        // The time is taken before the tool that clicks starts, so that the figure counts its start
        // too rather than coming out below the true delay (taken after it, a quick page gave 0).
        xdotool('mousemove', String(corner.x + (id % 40)), String(corner.y + Math.floor(id / 40)));
        sent.set(id, Date.now());
        xdotool('click', '1');
        await sleep(CLICK_EVERY_MS);
      }
    })();
    const started = Date.now();
    await d.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__VK_IPC__.invoke('automation:async_events', { event: 'deploy:log', count: arguments[0], payload: { line: arguments[1] } })
         .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), () => done(false));`,
      LINES,
      LINE,
    );
    const flood = Date.now() - started;
    await sleep(2000);
    flooding = false;
    await clicker;
    await sleep(1000);
    const got = await d.executeScript('return window.__benchClicks');
    const lags = got.filter((c) => sent.has(c.id)).map((c) => c.painted - sent.get(c.id));
    await d.executeScript("location.hash = '#/'");
    await sleep(SETTLE_MS);
    const after = rssMb(webProcesses(app.pid));
    return { flood, lags, lost: Math.max(0, sent.size - lags.length), sent: sent.size, before, after };
  } finally {
    await app.stop();
    await world.stop();
    home.remove();
  }
}

const runs = [];
for (let i = 0; i < RUNS; i++) {
  const r = await once();
  console.error(
    `  run ${i + 1}: ${LINES} lines in ${r.flood} ms, ${r.sent} clicks, ${r.lost} lost, longest ${Math.max(0, ...r.lags)} ms, ` +
      `web process ${r.before.toFixed(0)} MB before, ${r.after.toFixed(0)} MB a minute after leaving`,
  );
  runs.push(r);
}
printFigure(`deploy page, ${LINES} log lines: longest click-to-paint`, runs.map((r) => Math.max(0, ...r.lags)), 'ms', 100);
printFigure('  clicks that never reached the page', runs.map((r) => r.lost), 'clicks', 0);
printFigure('  time for the lines to arrive', runs.map((r) => r.flood), 'ms');
printFigure('web process memory a minute after leaving - before', runs.map((r) => r.after - r.before), 'MB', 50);
process.exit(0);
