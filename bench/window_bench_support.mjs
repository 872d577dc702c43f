// What the real-window benchmarks share: the application's processes and their memory and
// processor time from /proc, the bare window, and the summary lines of bench_pairs.h.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..');
export const BUILD = process.env.VK_BUILD_DIR ?? path.join(ROOT, 'build');
export const BARE = path.join(BUILD, 'bench', 'bench-bare-webview');

// Environment the e2e support module reads, for a run from a plain shell.
export function e2eEnvironment() {
  process.env.VK_APP_BINARY ??= path.join(BUILD, 'src', 'desktop', 'gtk', 'vostrelk-app');
  process.env.VK_FAKES_DIR ??= path.join(ROOT, 'tests', 'fakes');
  process.env.VK_FAKE_WORLD ??= path.join(BUILD, 'tests', 'fake_world', 'fake-world');
  process.env.VK_ARTIFACTS_DIR ??= path.join(ROOT, 'build', 'artifacts', 'bench');
  for (const f of [process.env.VK_APP_BINARY, process.env.VK_FAKE_WORLD])
    if (!existsSync(f)) throw new Error(`${f} is missing: build first (bash scripts/build.sh)`);
}

const children = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
  } catch {
    return [];
  }
};
const nameOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};

// The process and the WebKit processes under it (web, network), never the tools it started.
export function windowProcesses(pid) {
  const out = [pid];
  const walk = (p) => {
    for (const c of children(p)) {
      if (/^WebKit/.test(nameOf(c))) out.push(c);
      walk(c);
    }
  };
  walk(pid);
  return out;
}

export const webProcesses = (pid) => windowProcesses(pid).filter((p) => nameOf(p) === 'WebKitWebProces');

export function rssMb(pids) {
  let kb = 0;
  for (const p of pids) {
    try {
      kb += Number(readFileSync(`/proc/${p}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)?.[1] ?? 0);
    } catch {
      // ended
    }
  }
  return kb / 1024;
}

const TICKS = 100; // USER_HZ on Linux
const statFields = (p) => readFileSync(`/proc/${p}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ');

// Processor seconds (user + system) spent so far, process by process, with the children they have
// waited for (the tools the application ran to answer a command) on a line of their own:
// {'vostrelk-app': s, 'WebKitWebProces': s, ..., 'tools it ran': s}.
export function cpuByProcess(pids) {
  const out = {};
  for (const p of pids) {
    try {
      const f = statFields(p);
      const name = nameOf(p);
      out[name] = (out[name] ?? 0) + (Number(f[11]) + Number(f[12])) / TICKS;
      out['tools it ran'] = (out['tools it ran'] ?? 0) + (Number(f[13]) + Number(f[14])) / TICKS;
    } catch {
      // ended
    }
  }
  return out;
}

// Ends a window's process and its WebKit processes, and waits until they are gone: a web or network
// process that outlives its window a moment can still write into the home about to be removed.
export async function endWindow(proc) {
  const pids = windowProcesses(proc.pid);
  for (const p of pids) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await new Promise((ok) => (proc.exitCode !== null || proc.signalCode !== null ? ok() : proc.on('exit', ok)));
  for (let i = 0; i < 100 && pids.some((p) => existsSync(`/proc/${p}`)); i++) await sleep(50);
}

// The bare window on a page of one element, in its own private home; stop() ends it.
// page: '--one-element' (a static page) or '--marquee' (the same with a mark lit anew every 0.6 s).
export function startBareWindow(home, page = '--one-element') {
  const proc = spawn(BARE, [page], { env: home.env, stdio: ['ignore', 'pipe', 'ignore'] });
  const painted = new Promise((ok, fail) => {
    let buf = '';
    proc.stdout.on('data', (d) => {
      buf += d;
      if (buf.includes('first_paint ')) ok();
    });
    proc.on('exit', (c) => fail(new Error(`the bare window ended with ${c}`)));
  });
  return {
    pid: proc.pid,
    painted,
    stop: () => endWindow(proc),
  };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function spread(v) {
  const s = [...v].sort((a, b) => a - b);
  const h = Math.floor(s.length / 2);
  return { min: s[0] ?? 0, max: s.at(-1) ?? 0, median: s.length % 2 ? s[h] : ((s[h - 1] ?? 0) + (s[h] ?? 0)) / 2 };
}

// The FIGURE line of bench_pairs.h: median, spread, and the goal every run must meet.
export function printFigure(measure, values, unit, goal) {
  const s = spread(values);
  const g = goal === undefined ? '' : `  goal <= ${goal} ${unit} ${s.max <= goal ? 'met' : 'MISSED'}`;
  console.log(
    `FIGURE ${measure.padEnd(57)} median ${s.median.toFixed(1)}  min ${s.min.toFixed(1)}  max ${s.max.toFixed(1)} ${unit}  (${values.length} runs)${g}`,
  );
}

export function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && process.argv[i + 1] ? Number(process.argv[i + 1]) : fallback;
}
