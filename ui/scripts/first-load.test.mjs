// The first-load measure over made-up dist folders, then over the real build.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { firstLoad } from './first-load.mjs';

const page = (head) => `<!doctype html><html><head>${head}</head><body><div id="root"></div></body></html>`;

const CASES = [
  {
    name: 'the entry script and what it imports statically, through a chain',
    html: page('<script type="module" crossorigin src="/assets/index.js"></script>'),
    files: {
      'assets/index.js': 'import{a as b}from"./vendor.js";import"./side.js";b()',
      'assets/vendor.js': 'export*from"./deep.js";',
      'assets/side.js': 'x',
      'assets/deep.js': 'yy',
    },
    expect: ['assets/index.js', 'assets/vendor.js', 'assets/side.js', 'assets/deep.js'],
  },
  {
    name: 'a dynamically imported page is left for later, even when its name is written as a dependency',
    html: page('<script type="module" src="/assets/index.js"></script>'),
    files: {
      'assets/index.js': 'const P=()=>q(()=>import("./Page.js"),__VITE__?["assets/Page.js","assets/Page.css"]:void 0);',
      'assets/Page.js': 'import"./index.js";',
    },
    expect: ['assets/index.js'],
  },
  {
    name: 'module-preload files count; style sheets and icons do not',
    html: page(
      '<script type="module" src="/assets/index.js?v=1"></script><link rel="modulepreload" crossorigin href="/assets/react.js">' +
        '<link rel="stylesheet" href="/assets/index.css"><link rel="icon" href="/logo.png">',
    ),
    files: { 'assets/index.js': 'a', 'assets/react.js': 'import"./index.js";bb', 'assets/index.css': 'c'.repeat(50) },
    expect: ['assets/index.js', 'assets/react.js'],
  },
  {
    name: 'a file imported twice counts once',
    html: page('<script type="module" src="/assets/a.js"></script><link rel="modulepreload" href="/assets/b.js">'),
    files: { 'assets/a.js': 'import"./b.js";import"./b.js";', 'assets/b.js': 'import"./a.js";' },
    expect: ['assets/a.js', 'assets/b.js'],
  },
];

for (const c of CASES) {
  test(c.name, () => {
    const dist = mkdtempSync(join(tmpdir(), 'first-load-'));
    try {
      mkdirSync(join(dist, 'assets'));
      writeFileSync(join(dist, 'index.html'), c.html);
      for (const [f, text] of Object.entries(c.files)) writeFileSync(join(dist, f), text);
      const { files, total } = firstLoad(dist);
      assert.deepEqual(files.map((f) => f.file).sort(), [...c.expect].sort());
      assert.equal(
        total,
        c.expect.reduce((n, f) => n + Buffer.byteLength(c.files[f]), 0),
      );
    } finally {
      rmSync(dist, { recursive: true, force: true });
    }
  });
}

test('a file that index.html names but the folder lacks is an error, not a small figure', () => {
  const dist = mkdtempSync(join(tmpdir(), 'first-load-'));
  try {
    writeFileSync(join(dist, 'index.html'), page('<script type="module" src="/assets/gone.js"></script>'));
    assert.throws(() => firstLoad(dist), /gone\.js/);
  } finally {
    rmSync(dist, { recursive: true, force: true });
  }
});

test('the built front end loads at most 400 kB of script before its first paint', () => {
  const dist = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist');
  const { files, total } = firstLoad(dist);
  assert.ok(
    files.some((f) => f.file.endsWith('.js')),
    'the build has an entry script',
  );
  assert.ok(
    total <= 400_000,
    `${total} bytes before the first paint:\n${files.map((f) => `${f.bytes} ${f.file}`).join('\n')}`,
  );
});
