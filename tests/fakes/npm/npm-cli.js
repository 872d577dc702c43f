#!/usr/bin/env node
// A scripted stand-in for npm-cli.js, for the timing-sensitive install cases.
// FAKE_NPM_SCENARIO names a JSON file:
//   {"steps": [{"mkdir": "a", "sleep": 300, "stderr": "text", "stdout": "text",
//               "stderr_b64": "...", "entry": true, "touch": "a", "append": "a/f", "bytes": 512,
//               "wait_for": "/abs/marker", "timeout_ms": 30000, "kill_parent": true}, ...],
//    "exit": 0, "signal": "SIGKILL"}
// Folders are made under "<--prefix>/node_modules"; "entry" writes the tool's entry
// script there (true: one that answers "--version" with the version asked for; a text: that text); "append" adds "bytes" bytes to that file (a tarball's body arriving).
// "wait_for" (last in its step) holds until that file exists, so a test can
// let the install go on only once the application has seen a step; on timeout the fake
// exits 97. "kill_parent" ends the application that ran npm with SIGKILL, the way a
// user's force-quit does, and goes on with the step. "exited_marker" (at the top level)
// leaves behind a process that holds standard error open a while and writes that file once
// this one has exited: npm has ended, but whoever reads its output has not seen the end yet.
// Each call appends {argv, cwd, path, pid} as a JSON line to "<scenario>.calls".
'use strict';
const fs = require('fs');
const path = require('path');

const scenarioFile = process.env.FAKE_NPM_SCENARIO;
const scenario = scenarioFile ? JSON.parse(fs.readFileSync(scenarioFile, 'utf8')) : {};
const args = process.argv.slice(2);
if (scenarioFile) {
  fs.appendFileSync(scenarioFile + '.calls',
    JSON.stringify({argv: args, cwd: process.cwd(), path: process.env.PATH, pid: process.pid}) + '\n');
}
const at = args.indexOf('--prefix');
const prefix = at >= 0 ? args[at + 1] : process.cwd();
const nm = path.join(prefix, 'node_modules');
// The tool's entry as an install leaves it: asked for its version, it answers the one installed.
const wanted = (args.find((a) => a.startsWith('vostrelk@')) || '').slice('vostrelk@'.length);
const entryScript = `// entry\nif (process.argv.includes('--version')) console.log(${JSON.stringify(wanted)});\n`;
const sleep = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

for (const step of scenario.steps || []) {
  if (step.mkdir) fs.mkdirSync(path.join(nm, step.mkdir), {recursive: true});
  if (step.touch) {
    const t = new Date(Date.now() + 5000);
    fs.utimesSync(path.join(nm, step.touch), t, t);
  }
  if (step.append) {
    const f = path.join(nm, step.append);
    fs.mkdirSync(path.dirname(f), {recursive: true});
    fs.appendFileSync(f, 'x'.repeat(step.bytes || 512));
  }
  if (step.entry) {
    fs.mkdirSync(path.join(nm, 'vostrelk'), {recursive: true});
    fs.writeFileSync(path.join(nm, 'vostrelk', 'vostrelk.mjs'), typeof step.entry === 'string' ? step.entry : entryScript);
  }
  if (step.stderr !== undefined) fs.writeSync(2, step.stderr);
  if (step.stderr_b64 !== undefined) fs.writeSync(2, Buffer.from(step.stderr_b64, 'base64'));
  if (step.stdout !== undefined) fs.writeSync(1, step.stdout);
  if (step.kill_parent) process.kill(process.ppid, 'SIGKILL');
  if (step.sleep) sleep(step.sleep);
  if (step.wait_for) {
    const deadline = Date.now() + (step.timeout_ms || 30000);
    while (!fs.existsSync(step.wait_for)) {
      if (Date.now() > deadline) {
        fs.writeSync(2, 'fake npm: timed out waiting for ' + step.wait_for + '\n');
        process.exit(97);
      }
      sleep(20);
    }
  }
}
if (scenario.exited_marker) {
  const holder = `while kill -0 ${process.pid} 2>/dev/null; do sleep 0.01; done; : > '${scenario.exited_marker}'; sleep 3`;
  require('child_process').spawn('sh', ['-c', holder], {stdio: ['ignore', 'ignore', 'inherit'], detached: true}).unref();
}
if (scenario.signal) process.kill(process.pid, scenario.signal);
process.exit(scenario.exit || 0);
