import { afterEach, describe, expect, test } from 'vitest';
import { getDeploySources, isCdnMuchFaster } from './sources';

const remote = (sources: object) =>
  localStorage.setItem(
    'vostrelk-remote-config-cache',
    JSON.stringify({ data: { deploy: { sources } }, fetchedAt: Date.now() }),
  );

describe('deploy sources', () => {
  afterEach(() => localStorage.clear());

  test.each([
    [1900, 10000, false],
    [800, 2000, true],
    [800, 1500, false],
    [0, 5000, false],
  ])('mirror %d against CDN %d: CDN much faster = %s', (mirror, cdn, out) => {
    expect(isCdnMuchFaster(mirror, cdn)).toBe(out);
  });

  test('without remote sources the edition fallbacks are used with event 249', () => {
    expect(getDeploySources()).toEqual({
      node: [{ url: 'https://nodejs.org/dist', eventId: 249 }],
      npm: [{ url: 'https://registry.npmjs.org', eventId: 249 }],
    });
  });

  test('remote entries are trimmed and checked, and CDN hosts are removed', () => {
    remote({
      node: [
        { url: ' https://mirror.example/node/ ', eventId: 201 },
        { url: '', eventId: 5 },
        { url: 'https://x.example', eventId: 0 },
      ],
      npm: [{ url: 'https://CDN.rivoxen.example/npm', eventId: 7 }],
    });
    expect(getDeploySources()).toEqual({ node: [{ url: 'https://mirror.example/node/', eventId: 201 }], npm: [] });
  });
});
