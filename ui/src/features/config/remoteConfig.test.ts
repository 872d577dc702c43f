import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { fetchCdnManifest } from './remoteConfig';

const KEY = 'vostrelk-manifest-cache';
const cache = (data: unknown, fetchedAt: unknown) => localStorage.setItem(KEY, JSON.stringify({ data, fetchedAt }));

describe('component manifest cache', () => {
  let answer: () => unknown;
  let bridge: FakeBridge;
  beforeEach(() => {
    answer = () => '{"node":{"version":"24.2.0"}}';
    bridge = new FakeBridge({
      get_union_id_cmd: () => 1234,
      get_app_version: () => '1.5.2',
      fetch_cdn_manifest: () => answer(),
    });
    setBridgeForTests(bridge);
  });
  afterEach(() => {
    setBridgeForTests(undefined);
    localStorage.clear();
  });

  test('a fresh entry is used without a request; the request carries the app, channel and version ids', async () => {
    cache('{"fresh":true}', 1_000);
    expect(await fetchCdnManifest(1_000 + 3_599_999)).toBe('{"fresh":true}');
    expect(bridge.called('fetch_cdn_manifest')).toHaveLength(0);
    expect(await fetchCdnManifest(1_000 + 3_600_000)).toBe('{"node":{"version":"24.2.0"}}');
    const url = new URL(bridge.called('fetch_cdn_manifest')[0].args.url as string);
    expect(Object.fromEntries(url.searchParams)).toEqual({ a: '701', u: '1234', v: '1.5.2' });
  });

  test('an entry whose text is not JSON counts as missing and is replaced', async () => {
    cache('{broken', Date.now());
    expect(await fetchCdnManifest()).toBe('{"node":{"version":"24.2.0"}}');
    expect(JSON.parse(localStorage.getItem(KEY)!).data).toBe('{"node":{"version":"24.2.0"}}');
  });

  test('a failed fetch falls back to a stale entry, and without one the error is passed on', async () => {
    answer = () => {
      throw 'HTTP 503';
    };
    cache('{"stale":1}', 0);
    expect(await fetchCdnManifest(10 ** 12)).toBe('{"stale":1}');
    localStorage.clear();
    await expect(fetchCdnManifest()).rejects.toBe('HTTP 503');
    answer = () => 'not json';
    await expect(fetchCdnManifest()).rejects.toThrow();
  });
});
