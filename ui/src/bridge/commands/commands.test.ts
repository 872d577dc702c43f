import { beforeAll, describe, expect, test } from 'vitest';
import { describeBackend, type BackendDescription } from '../../test/backendDescription';
import { EVENT_PREFIXES, EVENTS, PAGE_EVENTS } from '../events';
import { COMMANDS } from '.';

// Each feature's own list: features may share a command, but none lists one twice.
const modules = import.meta.glob(['./*.ts', '!./index.ts', '!./*.test.ts'], { eager: true }) as Record<
  string,
  Record<string, readonly string[]>
>;
const features = Object.fromEntries(Object.entries(modules).map(([f, m]) => [f, Object.values(m).flat()]));

let backend: BackendDescription;
beforeAll(() => {
  backend = describeBackend();
});

describe('command map', () => {
  test('every application command the front end sends is in the back end dispatcher table', () => {
    const table = new Set(backend.commands.map((c) => c.name));
    expect(table.size).toBeGreaterThan(50);
    expect(COMMANDS.filter((c) => !c.startsWith('plugin:') && !table.has(c))).toEqual([]);
  });

  test('every framework command the front end sends is granted to the main window', () => {
    const main = backend.grants.find((g) => g.window === 'main');
    expect(main?.everyAppCommand).toBe(true);
    expect(COMMANDS.filter((c) => c.startsWith('plugin:') && !main?.commands.includes(c))).toEqual([]);
  });

  test('no feature lists a name twice', () => {
    for (const [file, names] of Object.entries(features)) {
      expect({ file, twice: names.filter((c, i) => names.indexOf(c) !== i) }).toEqual({ file, twice: [] });
    }
  });
});

describe('event names', () => {
  test('the front end names exactly the events the back end sends', () => {
    const sent = (prefix: boolean) =>
      backend.events
        .filter((e) => e.prefix === prefix)
        .map((e) => e.name)
        .sort();
    const named = Object.values(EVENTS).filter((e) => !PAGE_EVENTS.includes(e));
    expect(named.sort()).toEqual(sent(false));
    expect(Object.values(EVENT_PREFIXES).sort()).toEqual(sent(true));
  });
});
