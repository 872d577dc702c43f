// The stand-in tool's gateway: the `gateway ...` sub-commands and the gateway process.
//
// Imported by vostrelk.mjs for the sub-commands; run as `node gateway.mjs --serve` it is
// the service's gateway process, and `vostrelk gateway --allow-unconfigured` serves in
// the foreground the same way. See README.md ("The gateway").
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);

function readJson(file, fallback) {
  try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return fallback; }
}

function alive(pid) {
  if (!pid) return false;
  try { process.kill(pid, 0); return true; } catch { return false; }
}

export function gatewayContext(home, stateDir) {
  const ctx = {
    home,
    stateDir,
    pidFile: path.join(stateDir, 'gateway.pid'),
    serviceFile: path.join(stateDir, 'gateway-service.json'),
    modeFile: path.join(stateDir, 'gateway.json'),
    plist: path.join(home, 'Library', 'LaunchAgents', 'ai.vostrelk.gateway.plist'),
  };
  ctx.port = () => Number(readJson(path.join(home, '.vostrelk', 'vostrelk.json'), {})?.gateway?.port ?? 18789);
  ctx.pid = () => { const p = Number(fs.existsSync(ctx.pidFile) ? fs.readFileSync(ctx.pidFile, 'utf8') : 0); return alive(p) ? p : 0; };
  ctx.installed = () => readJson(ctx.serviceFile, {}).installed === true;
  return ctx;
}

// The service's gateway: a detached process of its own, the tool's entry with its gateway
// command as the real service runs it; with the switch `daemon: "script"` a process of
// another form that only the tool's own `gateway status` names.
function spawnDaemon(ctx) {
  if (ctx.pid()) return ctx.pid();
  const entry = path.join(path.dirname(self), 'vostrelk.mjs');
  const args = readJson(ctx.modeFile, {}).daemon === 'script' ? [self, '--serve'] : [entry, 'gateway', '--service'];
  const child = spawn(process.execPath, args, { detached: true, stdio: 'ignore', env: process.env });
  child.unref();
  return child.pid;
}

async function stopDaemon(ctx) {
  const pid = ctx.pid();
  if (!pid) return false;
  try { process.kill(pid, 'SIGTERM'); } catch { return false; }
  for (let i = 0; i < 100 && alive(pid); i++) await new Promise((r) => setTimeout(r, 50));
  return true;
}

function setInstalled(ctx, installed) {
  fs.writeFileSync(ctx.serviceFile, JSON.stringify({ installed }));
  if (installed) {
    fs.mkdirSync(path.dirname(ctx.plist), { recursive: true });
    fs.writeFileSync(ctx.plist, `<?xml version="1.0"?>\n<plist><dict><key>Label</key><string>ai.vostrelk.gateway</string><key>Port</key><integer>${ctx.port()}</integer></dict></plist>\n`);
  } else {
    fs.rmSync(ctx.plist, { force: true });
  }
}

export function gatewayActions(ctx) {
  return {
    gateway_spawn: () => spawnDaemon(ctx),
    gateway_stop: () => stopDaemon(ctx),
    service_install: () => setInstalled(ctx, true),
    service_uninstall: () => setInstalled(ctx, false),
    gateway_serve: () => serve(ctx),
  };
}

// What the sub-commands do when the scenario file says nothing about them.
export async function gatewayResponse(ctx, argv) {
  const sub = argv[1];
  if (argv.includes('--allow-unconfigured') && !['start', 'stop', 'restart', 'status', 'install', 'uninstall'].includes(sub)) {
    return { stdout: `Gateway listening on 127.0.0.1:${ctx.port()}\n`, actions: [{ do: 'gateway_serve' }] };
  }
  switch (sub) {
    case 'install': {
      // Reloading the agent restarts a running gateway with the configuration as it is now.
      const reload = argv.includes('--force') && ctx.pid();
      setInstalled(ctx, true);
      if (reload) {
        await stopDaemon(ctx);
        spawnDaemon(ctx);
      }
      return { stdout: `Installed LaunchAgent ai.vostrelk.gateway (port ${ctx.port()})\n` };
    }
    case 'uninstall':
      await stopDaemon(ctx);
      setInstalled(ctx, false);
      return { stdout: 'Removed LaunchAgent ai.vostrelk.gateway\n' };
    case 'start':
      if (!ctx.installed()) return { stderr: 'Gateway service not loaded.\nRun: vostrelk gateway install\n', exit: 1 };
      spawnDaemon(ctx);
      return { stdout: 'Started LaunchAgent ai.vostrelk.gateway\n' };
    case 'stop':
      if (await stopDaemon(ctx)) return { stdout: 'Stopped LaunchAgent ai.vostrelk.gateway\n' };
      return { stderr: 'Gateway service not loaded.\n', exit: 1 };
    case 'restart':
      await stopDaemon(ctx);
      if (!ctx.installed()) return { stderr: 'Gateway service not loaded.\n', exit: 1 };
      spawnDaemon(ctx);
      return { stdout: 'Restarted LaunchAgent ai.vostrelk.gateway\n' };
    case 'status': {
      const pid = ctx.pid();
      return pid ? { stdout: `Gateway running (pid ${pid}, port ${ctx.port()})\n` } : { stdout: 'Gateway not running\n', exit: 3 };
    }
    default:
      return { stdout: 'ok\n' };
  }
}

const PAGE = '<!doctype html><html><head><title>Vostrelk Gateway</title></head><body><h1>Vostrelk Gateway</h1><p>Dashboard</p></body></html>\n';

// The gateway process. The switches in gateway.json make it slow to listen (`listen_delay_ms`),
// refuse to start (`refuse`), accept without ever answering (`no_answer`) or answer with another
// status (`status`). It ends on SIGTERM, and by itself once the state folder is gone (the test ended).
export function serve(ctx) {
  // A release may carry switches of its own in its package.json (`fakeGateway`): a new tree
  // whose gateway does not start, beside an old one whose gateway does.
  const release = readJson(path.join(path.dirname(self), 'package.json'), {}).fakeGateway ?? {};
  const mode = { ...release, ...readJson(ctx.modeFile, {}) };
  if (mode.refuse) {
    process.stderr.write('gateway: refusing to start\n');
    process.exit(1);
  }
  fs.writeFileSync(ctx.pidFile, String(process.pid));
  const held = new Set();
  const server = net.createServer((sock) => {
    held.add(sock);
    sock.on('close', () => held.delete(sock));
    sock.on('error', () => {});
    if (mode.no_answer) return;
    sock.once('data', () => {
      const status = Number(mode.status ?? 200);
      sock.end(`HTTP/1.1 ${status} ${status === 200 ? 'OK' : 'Status'}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ${Buffer.byteLength(PAGE)}\r\nConnection: close\r\n\r\n${PAGE}`);
    });
  });
  const quit = () => {
    try { if (Number(fs.readFileSync(ctx.pidFile, 'utf8')) === process.pid) fs.rmSync(ctx.pidFile); } catch {}
    process.exit(0);
  };
  process.on('SIGTERM', quit);
  setInterval(() => { if (!fs.existsSync(ctx.stateDir)) process.exit(0); }, 500);
  setTimeout(() => server.listen(ctx.port(), '127.0.0.1'), Number(mode.listen_delay_ms ?? 0));
  server.on('error', (e) => { process.stderr.write(`gateway: ${e.message}\n`); process.exit(1); });
}

if (process.argv[2] === '--serve') {
  const home = process.env.HOME;
  const stateDir = process.env.VK_FAKE_TOOL_DIR || path.join(home, '..', 'fake-vostrelk');
  serve(gatewayContext(home, stateDir));
}
