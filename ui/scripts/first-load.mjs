#!/usr/bin/env node
// What the page loads before its first paint: the module scripts and module-preload files that
// index.html names, and every module they import statically, all the way down. Dynamic imports
// (the pages and heavy parts fetched after the first frame) are not followed.
//   node scripts/first-load.mjs [DIST] [LIMIT_BYTES]   prints each file; exits 1 over the limit
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, posix, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const attr = (tag, name) => tag.match(new RegExp(`\\b${name}\\s*=\\s*["']([^"']+)["']`, 'i'))?.[1];

// The files index.html itself makes the page load as scripts, as paths under the dist folder.
function htmlEntries(html) {
  const out = [];
  for (const [tag] of html.matchAll(/<script\b[^>]*>/gi)) {
    const src = attr(tag, 'src');
    if (src) out.push(src);
  }
  for (const [tag] of html.matchAll(/<link\b[^>]*>/gi)) {
    if ((attr(tag, 'rel') ?? '').toLowerCase() === 'modulepreload' && attr(tag, 'href')) out.push(attr(tag, 'href'));
  }
  return out.map((p) => p.replace(/^\//, '').split(/[?#]/)[0]);
}

// `import x from "./a.js"`, `import "./a.js"`, `export * from "./a.js"`; never `import("./a.js")`.
const STATIC_IMPORT = /\b(?:import|export)\s*(?:[^'"();]*?\bfrom\s*)?["']([^"']+)["']/g;

export function firstLoad(dist) {
  const index = join(dist, 'index.html');
  if (!existsSync(index)) throw new Error(`${index} is missing: build the front end first (npm run build)`);
  const seen = new Map();
  const visit = (file) => {
    if (seen.has(file)) return;
    const path = join(dist, file);
    if (!existsSync(path)) throw new Error(`index.html loads ${file}, which is not in ${dist}`);
    seen.set(file, statSync(path).size);
    if (!file.endsWith('.js')) return;
    for (const [, spec] of readFileSync(path, 'utf8').matchAll(STATIC_IMPORT)) {
      if (spec.startsWith('.') || spec.startsWith('/'))
        visit(spec.startsWith('/') ? spec.slice(1) : posix.normalize(posix.join(posix.dirname(file), spec)));
    }
  };
  htmlEntries(readFileSync(index, 'utf8')).forEach(visit);
  const files = [...seen].map(([file, bytes]) => ({ file, bytes }));
  return { files, total: files.reduce((n, f) => n + f.bytes, 0) };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const dist = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'dist'));
  const limit = Number(process.argv[3] ?? 400_000);
  const { files, total } = firstLoad(dist);
  for (const f of files) console.log(`${String(f.bytes).padStart(9)}  ${f.file}`);
  console.log(`${String(total).padStart(9)}  loaded before the first paint (limit ${limit})`);
  process.exit(total <= limit ? 0 : 1);
}
