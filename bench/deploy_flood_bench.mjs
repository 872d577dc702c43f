// The deploy page under a flood of tool output, in the real window, along the product's own path:
// the page asks for `install_channel_plugin`, the stand-in tool prints 100,000 lines for it, and
// each line goes through `run_cmd_with_logs` (reading, the UTF-8 check, masking) and the window's
// event outbox to the page as `deploy:log`. Meanwhile a click lands every 200 ms on the page's
// install-path field (a control of the page, not a target of the bench's own); then the page is
// left and the web process's memory read a minute later.
//   bash tests/support/with-display.sh tests/support/with-keyring.sh node bench/deploy_flood_bench.mjs \
//     [--lines 100000] [--runs 3] [--settle-s 60]
// Prints the longest click-to-paint (from just before the click is sent until the frame after the
// field's handler, on the shared wall clock), the clicks that never reached the page, the longest
// wait for a line to show (from the moment the tool handed it to its pipe until the frame after it
// reached the page), the lines that never arrived, and the web process's memory before entering the
// page and a minute after leaving it.
import { e2eEnvironment, option, printFigure, rssMb, sleep, webProcesses } from './window_bench_support.mjs';

e2eEnvironment();
const { deployFakeTool, endFakeGateway, makeHome, mainWindowIds, startApp, startFakeWorld, waitFor, xdotool } =
  await import('../tests/e2e/support.mjs');

const LINES = option('--lines', 100_000);
const RUNS = option('--runs', 3);
const SETTLE_MS = option('--settle-s', 60) * 1000;
const CLICK_EVERY_MS = 200;
// An npm line as long as the usual ones, with the line's number and the time the tool wrote it.
const LINE =
  'npm http fetch GET 200 https://registry.npmmirror.com/@scope/some-package/-/some-package-1.2.3.tgz 182ms (cache miss) #{n} @{ms}';
const FIELD = '.install-form input';
// Click ids: the point inside the field, 200 columns by up to 20 rows from its top-left corner + (4, 4).
const COLUMNS = 200;

// In the page: when each click reached the field and when the frame after its handler was painted,
// and for every line the page was sent, the wait from the tool's pipe to the frame after it arrived.
const WATCH = `
  const field = document.querySelector(arguments[0]);
  const r = field.getBoundingClientRect();
  window.__benchClicks = [];
  field.addEventListener('mousedown', (e) => {
    const id = Math.round(e.clientY - r.top - 4) * ${COLUMNS} + Math.round(e.clientX - r.left - 4);
    requestAnimationFrame(() => requestAnimationFrame(() => window.__benchClicks.push({ id, painted: Date.now() })));
  });
  const lines = (window.__benchLines = { count: 0, last: 0, worst: 0, pending: Infinity, frame: false });
  return window.__VK_IPC__.listen('deploy:log', (e) => {
    const m = /#(\\d+) @(\\d+)$/.exec(e.payload?.line ?? '');
    if (!m) return;
    lines.count++;
    lines.last = Math.max(lines.last, Number(m[1]));
    lines.pending = Math.min(lines.pending, Number(m[2]));
    if (lines.frame) return;
    lines.frame = true;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      lines.worst = Math.max(lines.worst, Date.now() - lines.pending);
      lines.pending = Infinity;
      lines.frame = false;
    }));
  }).then(() => ({ w: r.width, h: r.height }));`;

async function once() {
  const world = await startFakeWorld();
  const home = makeHome();
  Object.assign(home.env, world.env);
  home.env.VK_PROCESS_SCOPE = home.root;
  await deployFakeTool(home, { scenario: { 'plugins install *': { stdout_lines: { text: LINE, count: LINES } } } });
  const app = await startApp(home);
  try {
    const d = app.driver;
    await d.manage().setTimeouts({ script: 600_000 });
    await sleep(5000);
    const before = rssMb(webProcesses(app.pid));
    await d.executeScript("location.hash = '#/deploy'");
    await waitFor('the install-path field', () => d.executeScript(`return Boolean(document.querySelector('${FIELD}'))`));
    await sleep(1000);
    const box = await d.executeAsyncScript(`const done = arguments[arguments.length - 1]; (async () => { ${WATCH} })().then(done);`, FIELD);
    const rows = Math.max(1, Math.min(20, Math.floor(box.h) - 8));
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
    const rect = await d.executeScript(`const r = document.querySelector('${FIELD}').getBoundingClientRect(); return { x: r.left, y: r.top };`);
    const pageTop = Number(geo.Y) + Number(geo.HEIGHT) - edge - inner.h;
    const origin = { x: Math.round(Number(geo.X) + edge + rect.x + 4), y: Math.round(pageTop + rect.y + 4) };
    xdotool('windowactivate', '--sync', win);
    // One click before the flood shows that the clicks reach the field, and where: a point that the
    // window's placement puts a pixel off shifts every click's id alike.
    xdotool('mousemove', String(origin.x + 5), String(origin.y + 2), 'click', '1');
    const [first] = await waitFor('a click on the field', () =>
      d.executeScript('return window.__benchClicks.length ? window.__benchClicks : null'),
    );
    const shift = first.id - (2 * COLUMNS + 5);
    await d.executeScript('window.__benchClicks = []');
    const sent = new Map();
    let k = 0;
    let flooding = true;
    const clicker = (async () => {
      while (flooding) {
        const id = (k++ * 7) % (COLUMNS * rows);
        // The time is taken before the tool that clicks starts, so that the figure counts its start
        // too rather than coming out below the true delay (taken after it, a quick page gave 0).
        xdotool('mousemove', String(origin.x + (id % COLUMNS)), String(origin.y + Math.floor(id / COLUMNS)));
        sent.set(id, Date.now());
        xdotool('click', '1');
        await sleep(CLICK_EVERY_MS);
      }
    })();
    const started = Date.now();
    const answered = await d.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__VK_IPC__.invoke('install_channel_plugin', { package: 'bench-flood-plugin' })
         .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), (e) => done(String(e)));`,
    );
    if (answered !== true) throw new Error(`install_channel_plugin failed: ${answered}`);
    const flood = Date.now() - started;
    await sleep(2000);
    flooding = false;
    await clicker;
    await sleep(1000);
    const got = await d.executeScript('return window.__benchClicks');
    const lines = await d.executeScript('return window.__benchLines');
    const lags = got.filter((c) => sent.has(c.id - shift)).map((c) => c.painted - sent.get(c.id - shift));
    await d.executeScript("location.hash = '#/'");
    await sleep(SETTLE_MS);
    const after = rssMb(webProcesses(app.pid));
    return {
      flood,
      lags,
      lost: Math.max(0, sent.size - lags.length),
      sent: sent.size,
      lineWait: lines.worst,
      linesLost: LINES - lines.count,
      before,
      after,
    };
  } finally {
    await app.stop();
    endFakeGateway(home);
    await world.stop();
    home.remove();
  }
}

const runs = [];
for (let i = 0; i < RUNS; i++) {
  const r = await once();
  console.error(
    `  run ${i + 1}: ${LINES} lines in ${r.flood} ms (${r.linesLost} lost, longest wait for a line ${r.lineWait} ms), ` +
      `${r.sent} clicks, ${r.lost} lost, longest ${Math.max(0, ...r.lags)} ms, ` +
      `web process ${r.before.toFixed(0)} MB before, ${r.after.toFixed(0)} MB a minute after leaving`,
  );
  runs.push(r);
}
printFigure(`deploy page, ${LINES} tool lines: longest click-to-paint`, runs.map((r) => Math.max(0, ...r.lags)), 'ms', 100);
printFigure('  clicks that never reached the page', runs.map((r) => r.lost), 'clicks', 0);
printFigure('  longest wait for a line to show', runs.map((r) => r.lineWait), 'ms');
printFigure('  lines that never reached the page', runs.map((r) => r.linesLost), 'lines', 0);
printFigure('  time for the lines to arrive (the command answered)', runs.map((r) => r.flood), 'ms');
printFigure('web process memory a minute after leaving - before', runs.map((r) => r.after - r.before), 'MB', 50);
process.exit(0);
