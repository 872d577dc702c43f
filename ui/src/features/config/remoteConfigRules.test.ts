import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { setBridgeForTests } from '../../bridge/ipc';
import { FakeBridge } from '../../test/fakeBridge';
import { reporter } from '../analytics/analytics';
import {
  fetchRemoteConfig,
  getAiRecommendations,
  getDefaultInstallPath,
  localizedText,
  pickRecommendedModel,
  sortModels,
} from './remoteConfig';

const KEY = 'vostrelk-remote-config-cache';
const cache = (data: unknown, fetchedAt = Date.now()) => localStorage.setItem(KEY, JSON.stringify({ data, fetchedAt }));
const ids = (l: { id: string }[]) => l.map((e) => e.id);

describe('remote configuration', () => {
  let bridge: FakeBridge;
  let answer: () => unknown;
  let events: number[];
  beforeEach(() => {
    events = [];
    vi.spyOn(reporter, 'reportEvent').mockImplementation((id) => void events.push(id));
    answer = () => '{"cache_ttl_minutes":5,"popup":{"enabled":true}}';
    bridge = new FakeBridge({
      get_union_id_cmd: () => 1111,
      get_app_version: () => '1.5.2',
      fetch_popup_config: () => answer(),
    });
    setBridgeForTests(bridge);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    setBridgeForTests(undefined);
    localStorage.clear();
  });

  test.each([
    ['five minutes', { cache_ttl_minutes: 5 }, 4 * 60_000, 5 * 60_000],
    ['sixty minutes without the key', {}, 59 * 60_000, 60 * 60_000],
  ])('an entry lives %s', async (_n, data, fresh, stale) => {
    cache(data, 0);
    expect(await fetchRemoteConfig(fresh)).toEqual(data);
    expect(bridge.called('fetch_popup_config')).toHaveLength(0);
    expect(await fetchRemoteConfig(stale)).toEqual({ cache_ttl_minutes: 5, popup: { enabled: true } });
    expect(events).toEqual([108, 108]);
    const url = new URL(bridge.called('fetch_popup_config')[0].args.url as string);
    expect(url.pathname).toBe('/api/int_vostrelktool_cfg.json');
    expect(url.searchParams.get('a')).toBe('701');
  });

  test('with the network down a stale entry is returned and the failure reported; without one, nothing', async () => {
    answer = () => Promise.reject('connect refused');
    cache({ model_sort: ['a'] }, 0);
    expect(await fetchRemoteConfig()).toEqual({ model_sort: ['a'] });
    localStorage.clear();
    expect(await fetchRemoteConfig()).toBeNull();
    expect(events).toEqual([113, 113]);
  });

  test('the first two recommendations by priority, a missing priority counting 99', () => {
    cache({
      ai_recommendations: [
        { provider_id: 'c', priority: 3 },
        { provider_id: 'none' },
        { provider_id: 'a', priority: 1 },
        { provider_id: 'b', priority: 2 },
      ],
    });
    expect(getAiRecommendations().map((r) => r.provider_id)).toEqual(['a', 'b']);
  });

  test.each([
    [
      'entries without a provider id',
      { ai_recommendations: [null, { priority: 1 }, { provider_id: 'g', priority: 5 }] },
      ['g'],
    ],
    ['a list that is no list', { ai_recommendations: { provider_id: 'g' } }, []],
    ['no list', {}, []],
  ])('recommendations from a document with %s', (_n, doc, want) => {
    cache(doc);
    expect(getAiRecommendations().map((r) => r.provider_id)).toEqual(want);
  });

  test.each([
    [500, ['big', 'mid', 'small'], 'big'],
    [200, ['big', 'mid', 'small'], 'mid'],
    [500, ['mid', 'small'], 'mid'],
    [10, ['big', 'mid', 'small'], 'small'],
    [10, ['big'], null],
  ])('balance %i with models %j recommends %s', (balance, models, want) => {
    cache({
      model_recommend_tiers: [
        { min_quota: 100, default: 'mid' },
        { min_quota: 0, default: 'small' },
        { min_quota: 400, default: 'big' },
      ],
    });
    expect(pickRecommendedModel(balance, models)).toBe(want);
  });

  test.each([
    ['not a list', { min_quota: 0, default: 'small' }],
    ['entries that are not objects', [null, 'small', 3]],
  ])('a damaged tier list (%s) recommends nothing', (_n, tiers) => {
    cache({ model_recommend_tiers: tiers });
    expect(pickRecommendedModel(500, ['small'])).toBeNull();
  });

  test.each([
    [['m-2', 'm-10', 'm-9'], null, [], ['m-10', 'm-9', 'm-2']],
    [['a', 'b', 'c', 'd'], 'c', ['d', 'zz', 'a'], ['c', 'd', 'a', 'b']],
    [['x-1'], 'missing', [], ['x-1']],
    [['a', 'b', 'c'], null, ['b', 'b'], ['b', 'c', 'a']],
  ])('models %j pinned %s ordered %j sort as %j', (list, pinned, order, want) => {
    expect(
      ids(
        sortModels(
          list.map((id) => ({ id })),
          pinned,
          order,
        ),
      ),
    ).toEqual(want);
  });

  test('a language map gives the language, else its default, else nothing', () => {
    expect(localizedText({ default: '推荐', en: 'Pick' }, 'en')).toBe('Pick');
    expect(localizedText({ default: '推荐' }, 'ja')).toBe('推荐');
    expect(localizedText(undefined, 'en')).toBeUndefined();
  });

  test.each([
    ['a saved path', { get_install_path: () => '/data/rv' }, '/data/rv'],
    ['the home folder', { get_install_path: () => '', get_home_dir: () => '/Users/a' }, '/Users/a/revirizirer'],
    ['failing calls', { get_install_path: () => Promise.reject('x') }, '/opt/vostrelk'],
  ] as [string, Record<string, () => unknown>, string][])(
    'the default install path from %s',
    async (_n, handlers, want) => {
      bridge.on('detect_platform', () => ({ os: 'macos', arch: 'x64', os_version: '14' }));
      for (const [k, h] of Object.entries(handlers)) bridge.on(k, h);
      expect(await getDefaultInstallPath()).toBe(want);
    },
  );
});
