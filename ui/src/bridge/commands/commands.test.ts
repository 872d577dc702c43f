import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, test } from 'vitest';
import { COMMANDS } from '.';

const repo = resolve(__dirname, '../../../..');
const read = (p: string) => readFileSync(join(repo, p), 'utf8');

// Names of the dispatcher's table entries: {"name", Kind::...}.
function tableNames(): Set<string> {
  const dir = 'src/lib/table';
  const text = readdirSync(join(repo, dir))
    .filter((f) => f.endsWith('.cpp'))
    .map((f) => read(join(dir, f)))
    .join('\n');
  return new Set([...text.matchAll(/\{\s*"([a-z0-9_]+)"\s*,\s*Kind::/g)].map((m) => m[1]));
}

describe('command map', () => {
  test('every application command the front end sends is in the back end dispatcher table', () => {
    const table = tableNames();
    expect(table.size).toBeGreaterThan(50);
    expect(COMMANDS.filter((c) => !c.startsWith('plugin:') && !table.has(c))).toEqual([]);
  });

  test('every framework command the front end sends is granted to the main window', () => {
    const grants = read('src/desktop/grants.cpp') + read('src/desktop/plugins.cpp');
    const missing = COMMANDS.filter((c) => c.startsWith('plugin:')).filter((c) => {
      const [plugin, cmd] = c.slice('plugin:'.length).split('.');
      return !grants.includes(`"${cmd}"`) || !grants.includes(plugin);
    });
    expect(missing).toEqual([]);
  });

  test('no name is listed twice', () => {
    expect(COMMANDS.filter((c, i) => COMMANDS.indexOf(c) !== i)).toEqual([]);
  });
});
