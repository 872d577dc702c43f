// Pages left open and idle: the processor time of all the application's processes (the application
// and its WebKit processes) over a minute on each of the dashboard, the deploy wizard before and
// after a run, the monitor page and the skill market, against a bare WebKitGTK window showing a
// static page of one element, in alternating rounds (each round runs every page and the bare window
// once, the order rotating from round to round).
//   bash tests/support/with-display.sh tests/support/with-keyring.sh node bench/idle_bench.mjs \
//     [--pairs 3] [--seconds 60] [--only NAME] [--against PROGRAM] [--list-animations]
// The windows run undriven, as a user starts them: a driven web view also reports every console
// message and page change to its automation session, which a user's window never does. To reach a
// page that no link leads to, the measured program is the application as shipped with a page script
// of the bench's (`bench-app-first-ipc --app-log --page-script FILE`): it clicks or navigates as a
// person would, says where it got to, and then ends its own timer before the measured minute.
// --against PROGRAM runs every page a second time in each round on PROGRAM, the bench's program built
// from another tree (the unchanged one: copy build/bench/bench-app-first-ipc away before the change),
// and prints ours minus it round by round.
// --list-animations first runs each page driven and prints the animations it still runs at rest and
// the focused element (a focused text field blinks its caret, a repaint no animation list shows).
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import {
  BUILD,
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
const {
  deployFakeTool,
  endFakeGateway,
  makeHome,
  NODE_CDN_ARCHIVE,
  NODE_MIRROR_ARCHIVE,
  startApp,
  startFakeWorld,
  waitFor,
} = await import('../tests/e2e/support.mjs');

const PAIRS = option('--pairs', 3);
const SECONDS = option('--seconds', 60);
const ONLY = process.argv.includes('--only') ? process.argv[process.argv.indexOf('--only') + 1] : null;
const LIST_ANIMATIONS = process.argv.includes('--list-animations');
const AGAINST = process.argv.includes('--against') ? process.argv[process.argv.indexOf('--against') + 1] : null;
const TOOLS = 'tools it ran';
const BENCH_APP = path.join(BUILD, 'bench', 'bench-app-first-ipc');

// A page script: each step waits (checked every 250 ms) until its condition holds, then acts; after
// the last one the timer ends and the page says "ready".
const pageScript = (steps) => `(() => {
  if (location.hash.startsWith('#/popup')) return;
  const q = (s) => document.querySelector(s);
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const usable = () => q('[data-testid="titlebar"]') && !q('[data-testid="device-overlay"]');
  // Only the bench's program knows "bench_mark"; a driven run of the shipped one refuses it.
  const mark = (text) => window.__VK_IPC__.invoke('bench_mark', { text }).catch(() => undefined);
  const steps = [${steps.join(',\n')}];
  let i = 0;
  let waitUntil = 0;
  const timer = setInterval(() => {
    while (i < steps.length && Date.now() >= waitUntil && steps[i].when()) {
      const s = steps[i++];
      if (s.then) s.then();
      mark(s.mark ?? 'step-' + i);
      if (s.pauseMs) waitUntil = Date.now() + s.pauseMs;
    }
    if (i === steps.length) { clearInterval(timer); window.__benchReady = true; mark('ready'); }
  }, 250);
})();`;

const GATEWAY_SEEN = /\[gateway-status\] port=\d+, http_ok=true/;
const PAGES = [
  {
    name: 'dashboard',
    deployed: true,
    steps: ["{ when: () => q('[data-testid=\"gateway-state\"]')?.textContent === '运行中' }"],
  },
  {
    name: 'deploy wizard, before a run',
    deployed: false,
    marquee: true,
    steps: [
      "{ when: () => usable() && q('button.cta'), then: () => q('button.cta').click() }",
      "{ when: () => q('.install-form input') }",
    ],
  },
  {
    // A run that ends at its download: both Node.js sources serve an archive that fails its digest
    // (set once the run waits at its download button, so that step 1's probes find both sources).
    name: 'deploy wizard, after a run',
    deployed: false,
    steps: [
      "{ when: () => usable() && q('button.cta'), then: () => q('button.cta').click() }",
      // The start checks the free space: the disk figures must have arrived (the path is filled in).
      "{ when: () => q('.install-form input')?.value, pauseMs: 1000 }",
      "{ when: () => button('开始部署'), then: () => button('开始部署').click() }",
      "{ when: () => button('开始下载'), mark: 'at-download', pauseMs: 3000 }",
      "{ when: () => button('开始下载'), then: () => button('开始下载').click() }",
      "{ when: () => q('[data-testid=\"failure-dialog\"]') }",
    ],
    // As the real-window tests do: the CDN's archive trickles while step 1 measures the sources,
    // so the mirror is the first choice on any machine.
    prepare: (world) =>
      world.route('cdn', NODE_CDN_ARCHIVE, { generated_size: 45_000_000, chunk_bytes: 4096, chunk_interval_ms: 100 }),
    async onMark(text, world) {
      if (text !== 'at-download') return;
      const wrong = { body: 'not the archive the manifest names', content_type: 'application/octet-stream' };
      await world.route('nodedist', NODE_MIRROR_ARCHIVE, wrong);
      await world.route('cdn', NODE_CDN_ARCHIVE, wrong);
    },
  },
  {
    name: 'monitor page',
    deployed: true,
    steps: [
      "{ when: () => usable() && location.hash.startsWith('#/dashboard'), then: () => { location.hash = '#/monitor'; } }",
      // The status refresh has found the gateway (the badge's success tone).
      "{ when: () => q('[data-testid=\"mon-running\"][data-tone=\"success\"]') }",
    ],
  },
  {
    name: 'skill market',
    deployed: true,
    steps: [
      "{ when: () => usable() && q('[data-testid=\"tab-skills\"]'), then: () => q('[data-testid=\"tab-skills\"]').click() }",
      "{ when: () => q('[data-testid=\"skill-grid\"], [data-testid=\"skill-list\"], [data-testid=\"skills-unreachable\"]') }",
    ],
  },
].filter((p) => !ONLY || p.name.startsWith(ONLY));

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

async function pageHome(world, page) {
  const home = makeHome();
  Object.assign(home.env, world.env);
  home.env.VK_PROCESS_SCOPE = home.root;
  if (page.deployed) await deployFakeTool(home);
  return home;
}

// The animations a driven window of the same page still runs once it has settled: the shipped
// application under the driver, taken to the page by the same script.
async function listAnimations(page) {
  const world = await startFakeWorld();
  const home = await pageHome(world, page);
  let app;
  try {
    app = await startApp(home, [], { waitForDevice: false });
    const d = app.driver;
    await d.executeScript(pageScript(page.steps));
    await waitFor(`the ${page.name}`, () => d.executeScript('return window.__benchReady === true'), 240000);
    await sleep(5000);
    return await d.executeScript(
      `const el = (e) => e ? e.tagName + '.' + e.className : '?';
       return document.getAnimations().map((a) => (a.animationName || a.constructor.name) + ' on ' +
         el(a.effect && a.effect.target)).concat(['focus on ' + el(document.activeElement)])`,
    );
  } finally {
    await app?.stop();
    endFakeGateway(home);
    await world.stop();
    home.remove();
  }
}

async function idlePage(page, program = BENCH_APP) {
  const world = await startFakeWorld();
  const home = await pageHome(world, page);
  try {
    await page.prepare?.(world);
    const script = path.join(home.root, 'page-script.js');
    writeFileSync(script, pageScript(page.steps));
    const app = spawn(program, ['--app-log', '--page-script', script], { env: home.env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    const marks = new Set();
    app.stdout.on('data', (d) => {
      out += d;
      for (const [, text] of out.matchAll(/^mark (\S+)$/gm)) {
        if (marks.has(text)) continue;
        marks.add(text);
        void page.onMark?.(text, world).catch((e) => console.error(`  ${page.name}: ${e.message}`));
      }
    });
    try {
      await waitFor(`the ${page.name}`, () => marks.has('ready'), 240000).catch((e) => {
        const log = home.log().split('\n').slice(-15).join('\n');
        throw new Error(`${e.message} (the page script got to: ${[...marks].join(', ') || 'nothing'})\n${log}`);
      });
      // The status refresh of a deployed page has found the gateway answering (after its auto-start).
      if (page.deployed) await waitFor('the gateway seen running', () => GATEWAY_SEEN.test(home.log()), 60000);
      await sleep(5000);
      return await idleCpu(() => windowProcesses(app.pid), page.name);
    } finally {
      await endWindow(app);
      endFakeGateway(home);
    }
  } finally {
    await world.stop();
    home.remove();
  }
}

async function bare(page = '--one-element', label = 'bare window') {
  const home = makeHome();
  const w = startBareWindow(home, page);
  try {
    await w.painted;
    await sleep(5000);
    return await idleCpu(() => windowProcesses(w.pid), label);
  } finally {
    await w.stop();
    home.remove();
  }
}

const loadNow = () => loadavg()[0];
if (LIST_ANIMATIONS)
  for (const page of PAGES) {
    const running = await listAnimations(page);
    console.error(`  at rest on the ${page.name}: ${running.join('; ')}`);
  }
const againstName = (page) => `${page.name}, against`;
const sides = [
  ...PAGES.flatMap((p) => [
    { name: p.name, run: () => idlePage(p) },
    ...(AGAINST ? [{ name: againstName(p), run: () => idlePage(p, AGAINST) }] : []),
  ]),
  { name: 'bare window', run: () => bare() },
  // The deploy wizard's marquee lights a step every 0.6 s by design: its floor is a bare window
  // doing only that.
  ...(PAGES.some((p) => p.marquee)
    ? [{ name: 'bare marquee', run: () => bare('--marquee', 'bare window, a mark lit every 0.6 s') }]
    : []),
];
const results = new Map(sides.map((s) => [s.name, []]));
const loads = [loadNow()];
for (let round = 0; round < PAIRS; round++) {
  // The order rotates so that a busy stretch of the machine favours no side.
  for (let k = 0; k < sides.length; k++) {
    const s = sides[(round + k) % sides.length];
    results.get(s.name).push(await s.run());
  }
  loads.push(loadNow());
  console.error(`  round ${round + 1} done (1-minute load ${loads.at(-1).toFixed(1)})`);
}
const theirs = results.get('bare window');
for (const page of PAGES) {
  const ours = results.get(page.name);
  printFigure(`idle ${page.name}, application + WebKit, over ${SECONDS} s`, ours.map((r) => r.own), '% of a core', 1);
  printFigure('  the difference from the bare window, round by round', ours.map((r, i) => r.own - theirs[i].own), '% of a core');
  printFigure('  the tools it ran (lsof, ps, ...)', ours.map((r) => r.tools), '% of a core');
  if (page.marquee) {
    const floor = results.get('bare marquee');
    printFigure('  a bare window lighting a mark every 0.6 s, the same', floor.map((r) => r.own), '% of a core');
    printFigure('  the difference from it, round by round', ours.map((r, i) => r.own - floor[i].own), '% of a core');
  }
  if (!AGAINST) continue;
  const other = results.get(againstName(page));
  printFigure(`  the same on ${path.basename(path.dirname(AGAINST))}/${path.basename(AGAINST)}`, other.map((r) => r.own), '% of a core');
  printFigure('  ours minus it, round by round', ours.map((r, i) => r.own - other[i].own), '% of a core');
}
printFigure('  a bare window on a static page, the same', theirs.map((r) => r.own), '% of a core');
console.log(`LOAD   idle bench: 1-minute load ${loads.map((l) => l.toFixed(1)).join(' → ')}`);
process.exit(0);
