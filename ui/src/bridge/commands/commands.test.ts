import { describe, expect, test } from 'vitest';
import { COMMANDS } from '.';

// The back end's sources, read as text by the test runner.
const tables = import.meta.glob<string>('../../../../src/lib/table/*.cpp', {
  query: '?raw',
  import: 'default',
  eager: true,
});
const desktop = import.meta.glob<string>('../../../../src/desktop/{grants,plugins}.cpp', {
  query: '?raw',
  import: 'default',
  eager: true,
});

// Each feature's own list: features may share a command, but none lists one twice.
const modules = import.meta.glob(['./*.ts', '!./index.ts', '!./*.test.ts'], { eager: true }) as Record<
  string,
  Record<string, readonly string[]>
>;
const features = Object.fromEntries(Object.entries(modules).map(([f, m]) => [f, Object.values(m).flat()]));

// Names of the dispatcher's table entries: {"name", Kind::...}.
function tableNames(): Set<string> {
  const text = Object.values(tables).join('\n');
  return new Set([...text.matchAll(/\{\s*"([a-z0-9_]+)"\s*,\s*Kind::/g)].map((m) => m[1]));
}

describe('command map', () => {
  test('every application command the front end sends is in the back end dispatcher table', () => {
    const table = tableNames();
    expect(table.size).toBeGreaterThan(50);
    expect(COMMANDS.filter((c) => !c.startsWith('plugin:') && !table.has(c))).toEqual([]);
  });

  test('every framework command the front end sends is granted to the main window', () => {
    const grants = Object.values(desktop).join('\n');
    const missing = COMMANDS.filter((c) => c.startsWith('plugin:')).filter((c) => {
      const [plugin, cmd] = c.slice('plugin:'.length).split('.');
      return !grants.includes(`"${cmd}"`) || !grants.includes(plugin);
    });
    expect(missing).toEqual([]);
  });

  test('no feature lists a name twice', () => {
    for (const [file, names] of Object.entries(features)) {
      expect({ file, twice: names.filter((c, i) => names.indexOf(c) !== i) }).toEqual({ file, twice: [] });
    }
  });
});
