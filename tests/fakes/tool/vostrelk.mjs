#!/usr/bin/env node
// Stand-in for the `vostrelk` command-line tool. It records every call and answers
// from a scenario file; see README.md next to it for the format.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { gatewayActions, gatewayContext, gatewayResponse, serve } from './gateway.mjs';

const argv = process.argv.slice(2);
const home = process.env.HOME || os.homedir();
const stateDir = process.env.VK_FAKE_TOOL_DIR || path.join(home, '..', 'fake-vostrelk');
const here = path.dirname(fileURLToPath(import.meta.url));
fs.mkdirSync(stateDir, { recursive: true });

function expand(p) {
  if (p === '~') return home;
  if (p.startsWith('~/')) return path.join(home, p.slice(2));
  return path.isAbsolute(p) ? p : path.join(stateDir, p);
}

function record() {
  const entry = { argv, cwd: process.cwd(), time: Date.now(), pid: process.pid, script: fileURLToPath(import.meta.url), env: process.env };
  fs.appendFileSync(path.join(stateDir, 'calls.jsonl'), JSON.stringify(entry) + '\n');
}

function readJson(file, fallback) {
  try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return fallback; }
}

function matches(pattern, joined) {
  if (pattern.endsWith('*')) return joined.startsWith(pattern.slice(0, -1));
  return pattern === joined;
}

// The response for this call: the n-th of the matching entry's list, the last one repeating.
function pickResponse() {
  const scenario = readJson(path.join(stateDir, 'scenario.json'), {});
  const joined = argv.join(' ');
  const index = Object.keys(scenario).findIndex((p) => matches(p, joined));
  if (index < 0) return null;
  const pattern = Object.keys(scenario)[index];
  const list = Array.isArray(scenario[pattern]) ? scenario[pattern] : [scenario[pattern]];
  const counter = path.join(stateDir, `uses-${index}`);
  fs.appendFileSync(counter, '.');
  const used = fs.statSync(counter).size - 1;
  return list[Math.min(used, list.length - 1)];
}

function optionValue(name) {
  const i = argv.indexOf(name);
  return i >= 0 && i + 1 < argv.length ? argv[i + 1] : undefined;
}

function deepMerge(target, patch) {
  for (const [k, v] of Object.entries(patch)) {
    if (v && typeof v === 'object' && !Array.isArray(v) && target[k] && typeof target[k] === 'object' && !Array.isArray(target[k])) {
      deepMerge(target[k], v);
    } else {
      target[k] = v;
    }
  }
  return target;
}

function mergeConfig(patch) {
  const file = path.join(home, '.vostrelk', 'vostrelk.json');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  let doc = {};
  if (fs.existsSync(file)) doc = JSON.parse(fs.readFileSync(file, 'utf8'));  // a damaged file stops the tool
  fs.writeFileSync(file, JSON.stringify(deepMerge(doc, patch), null, 2));
}

// What the real set-up leaves in the configuration file.
function onboardConfig() {
  const port = Number(optionValue('--gateway-port') || 18789);
  mergeConfig({ gateway: { port, mode: optionValue('--mode') || 'local', bind: optionValue('--gateway-bind') || 'loopback' } });
  if (optionValue('--auth-choice') === 'custom-api-key') onboardCustomProvider();
}

// A custom endpoint as the real set-up records it: the provider with its key and model, made the default.
function onboardCustomProvider() {
  const baseUrl = optionValue('--custom-base-url');
  const model = optionValue('--custom-model-id');
  if (!baseUrl || !model) return;
  const anthropic = optionValue('--custom-compatibility') === 'anthropic';
  const provider = { baseUrl, api: anthropic ? 'anthropic-messages' : 'openai-completions', models: [{ id: model, name: model }] };
  const key = optionValue('--custom-api-key');
  if (key) provider.apiKey = key;
  mergeConfig({ models: { providers: { custom: provider } }, agents: { defaults: { model: { primary: `custom/${model}` } } } });
}

// The agent's skills folder, where the real tool installs skills.
function skillsDir() {
  const doc = readJson(path.join(home, '.vostrelk', 'vostrelk.json'), {});
  const ws = doc?.agents?.defaults?.workspace;
  return path.join(typeof ws === 'string' ? ws : path.join(home, '.vostrelk', 'workspace'), 'skills');
}

// Quiet answers of the channel, plugin and skill sub-commands.
const kChannelStatus = { channelMeta: [], channels: {}, channelAccounts: {} };
const kPluginList = { plugins: [] };

const gateway = gatewayContext(home, stateDir);

const actions = {
  ...gatewayActions(gateway),
  write_file: (a) => {
    const file = expand(a.path);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, a.content ?? '');
  },
  merge_config: (a) => mergeConfig(a.value || {}),
  // A skill folder as the real install leaves it: `files` maps names to contents.
  write_skill: (a) => {
    const slug = a.slug ?? argv[2];
    const dir = path.join(skillsDir(), slug);
    const files = a.files ?? { 'SKILL.md': `---\nname: ${slug}\n---\n# ${slug}\n` };
    for (const [name, content] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.writeFileSync(path.join(dir, name), content);
    }
  },
  onboard_config: () => onboardConfig(),
  // A detached grandchild that keeps our standard output and error open, like a daemon would.
  hold_pipes: (a) => {
    const child = spawn(process.execPath, ['-e', `setTimeout(() => {}, ${(a.seconds ?? 30) * 1000})`], {
      detached: true,
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    fs.writeFileSync(path.join(stateDir, 'grandchild.pid'), String(child.pid));
    child.unref();
  },
};

async function defaultResponse() {
  if (argv[0] === 'gateway') return gatewayResponse(gateway, argv);
  if (argv.length === 1 && argv[0] === '--version') {
    const pkg = readJson(path.join(here, 'package.json'), {});
    return { stdout: `${pkg.version || 'ok'}\n` };
  }
  if (argv[0] === 'onboard') return { stdout: 'ok\n', actions: [{ do: 'onboard_config' }] };
  const joined = argv.join(' ');
  if (joined === 'channels status --probe --json') return { stdout: JSON.stringify(kChannelStatus, null, 2) + '\n' };
  if (joined === 'plugins list --json') return { stdout: JSON.stringify(kPluginList, null, 2) + '\n' };
  if (argv[0] === 'skills' && argv[1] === 'install' && argv.length === 3)
    return { stdout: `Installed ${argv[2]}\n`, actions: [{ do: 'write_skill' }] };
  return { stdout: 'ok\n' };
}

function bytes(r, name) {
  if (r[`${name}_b64`] !== undefined) return Buffer.from(r[`${name}_b64`], 'base64');
  if (r[`${name}_file`] !== undefined) return fs.readFileSync(expand(r[`${name}_file`]));
  const text = r[name] ?? '';
  return Buffer.from(r[`${name}_repeat`] ? text.repeat(r[`${name}_repeat`]) : text);
}

function write(stream, data) {
  return new Promise((resolve) => (data.length ? stream.write(data, resolve) : resolve()));
}

// `count` lines of `text`, "{n}" the line's number and "{ms}" when it was handed to the pipe (ms
// since the epoch), in pieces of about 64 kB, each written once the reader has taken the last.
async function writeStamped(stream, { text = '', count = 0 }) {
  for (let n = 1; n <= count; ) {
    const ms = String(Date.now());
    let piece = '';
    for (; n <= count && piece.length < 65536; n++) piece += `${text.replaceAll('{n}', String(n)).replaceAll('{ms}', ms)}\n`;
    await write(stream, Buffer.from(piece));
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
  record();
  const r = pickResponse() ?? (await defaultResponse());
  for (const a of r.actions ?? []) {
    const run = actions[a.do];
    if (!run) throw new Error(`unknown action ${a.do}`);
    await run(a);
  }
  if (r.delay_ms) await sleep(r.delay_ms);
  await Promise.all([write(process.stdout, bytes(r, 'stdout')), write(process.stderr, bytes(r, 'stderr'))]);
  if (r.stdout_lines) await writeStamped(process.stdout, r.stdout_lines);
  if (r.hang) {
    setInterval(() => {}, 1 << 30);
    return;
  }
  if (r.signal) process.kill(process.pid, r.signal);
  process.exitCode = r.exit ?? 0;
}

// The service's own gateway process is no call of the application's.
if (argv.length === 2 && argv[0] === 'gateway' && argv[1] === '--service') serve(gateway);
else main();
