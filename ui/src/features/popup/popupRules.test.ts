import { describe, expect, it } from 'vitest';
import {
  fillTemplate,
  isPopupEligible,
  parsePopupHistory,
  popupAddress,
  popupPosition,
  type PopupHistory,
  type PopupRules,
  type PopupSection,
  readPopupConfig,
  recordDismissed,
  recordShown,
} from './popupRules';

const popup = (rules: PopupRules | undefined): PopupSection => ({
  image_url: 'https://img.example/a.png',
  size: { width: 360, height: 240 },
  click_action: { type: 'url', target: 'https://www.example/x' },
  rules,
});
const at = (iso: string) => new Date(iso);
const shown = (count: number, lastShown: string, more: Partial<PopupHistory> = {}): PopupHistory => ({
  count,
  lastShown,
  ...more,
});
// A local time of day, whatever the machine's zone.
const localAt = (h: number, m: number) => new Date(2026, 5, 10, h, m);

describe('popup eligibility', () => {
  it.each<[string, PopupRules | undefined, PopupHistory | null, Date, boolean, boolean]>([
    ['no rules', undefined, null, at('2026-06-10T10:00:00Z'), false, false],
    ['no history', { strategy: 'once' }, null, at('2026-06-10T10:00:00Z'), false, true],
    ['before valid_from', { valid_from: '2026-06-11' }, null, at('2026-06-10T10:00:00Z'), false, false],
    ['on valid_until', { valid_until: '2026-06-10' }, null, at('2026-06-10T23:59:00Z'), false, true],
    ['after valid_until', { valid_until: '2026-06-09' }, null, at('2026-06-10T00:01:00Z'), false, false],
    ['once, never shown', { strategy: 'once' }, shown(0, ''), at('2026-06-10T10:00:00Z'), false, true],
    [
      'once, shown before',
      { strategy: 'once' },
      shown(1, '2026-01-01T00:00:00.000Z'),
      at('2026-06-10T10:00:00Z'),
      false,
      false,
    ],
    [
      'daily, same UTC day',
      { strategy: 'daily' },
      shown(1, '2026-06-10T23:50:00.000Z'),
      at('2026-06-10T23:55:00Z'),
      false,
      false,
    ],
    [
      'daily, across UTC midnight',
      { strategy: 'daily' },
      shown(1, '2026-06-10T23:50:00.000Z'),
      at('2026-06-11T00:00:00Z'),
      false,
      true,
    ],
    [
      'interval 3, day 3',
      { strategy: 'interval_days', interval_days: 3 },
      shown(1, '2026-06-01T12:00:00.000Z'),
      at('2026-06-03T23:00:00Z'),
      false,
      false,
    ],
    [
      'interval 3, day 4',
      { strategy: 'interval_days', interval_days: 3 },
      shown(1, '2026-06-01T23:00:00.000Z'),
      at('2026-06-04T00:10:00Z'),
      false,
      true,
    ],
    [
      'interval 0 sets no limit',
      { strategy: 'interval_days', interval_days: 0 },
      shown(5, '2026-06-10T09:00:00.000Z'),
      at('2026-06-10T10:00:00Z'),
      false,
      true,
    ],
    [
      'every launch, second in one run',
      { strategy: 'every_launch' },
      shown(1, '2026-06-10T09:00:00.000Z'),
      at('2026-06-10T10:00:00Z'),
      true,
      false,
    ],
    [
      'max 2, shown once',
      { strategy: 'every_launch', max_show_count: 2 },
      shown(1, '2026-06-10T09:00:00.000Z'),
      at('2026-06-10T10:00:00Z'),
      false,
      true,
    ],
    [
      'max 2, shown twice',
      { strategy: 'every_launch', max_show_count: 2 },
      shown(2, '2026-06-10T09:00:00.000Z'),
      at('2026-06-10T10:00:00Z'),
      false,
      false,
    ],
    ['dismissed forever', {}, shown(1, '', { dismissedForever: true }), at('2026-06-10T10:00:00Z'), false, false],
    [
      'dismissed through the 8th, on the 8th',
      {},
      shown(1, '', { dismissedUntil: '2026-06-08' }),
      at('2026-06-08T23:00:00Z'),
      false,
      false,
    ],
    [
      'dismissed through the 8th, on the 9th',
      {},
      shown(1, '', { dismissedUntil: '2026-06-08' }),
      at('2026-06-09T00:00:00Z'),
      false,
      true,
    ],
    [
      'unknown strategy',
      { strategy: 'weekly' },
      shown(9, '2026-06-10T09:00:00.000Z'),
      at('2026-06-10T10:00:00Z'),
      false,
      true,
    ],
  ])('%s', (_, rules, history, now, shownThisRun, expected) =>
    expect(isPopupEligible(popup(rules), history, now, shownThisRun)).toBe(expected),
  );

  it.each([
    ['inside 09:00-18:00', [{ start: '09:00', end: '18:00' }], localAt(12, 0), true],
    ['on the end minute', [{ start: '09:00', end: '18:00' }], localAt(18, 0), true],
    ['outside', [{ start: '09:00', end: '18:00' }], localAt(18, 1), false],
    ['22:00 to 02:00 at 23:00', [{ start: '22:00', end: '02:00' }], localAt(23, 0), false],
    ['22:00 to 02:00 at 01:00', [{ start: '22:00', end: '02:00' }], localAt(1, 0), false],
    [
      'second window',
      [
        { start: '08:00', end: '09:00' },
        { start: '20:00', end: '21:00' },
      ],
      localAt(20, 30),
      true,
    ],
  ])('time window %s', (_, time_windows, now, expected) =>
    expect(isPopupEligible(popup({ time_windows }), null, now)).toBe(expected),
  );

  it('the 7-day dismissal chosen on the 1st blocks through the 8th', () => {
    const h = recordDismissed(null, 'days', 7, at('2026-06-01T15:00:00Z'));
    expect(h.dismissedUntil).toBe('2026-06-08');
    expect(isPopupEligible(popup({}), h, at('2026-06-08T12:00:00Z'))).toBe(false);
    expect(isPopupEligible(popup({}), h, at('2026-06-09T00:00:00Z'))).toBe(true);
  });

  it('"once" stays away after one showing', () => {
    const h = recordShown(null, at('2026-06-01T15:00:00Z'));
    expect(h).toEqual({ count: 1, lastShown: '2026-06-01T15:00:00.000Z' });
    expect(isPopupEligible(popup({ strategy: 'once' }), h, at('2027-01-01T00:00:00Z'))).toBe(false);
  });
});

describe('popup history', () => {
  it.each<[string, string | null, PopupHistory | null]>([
    ['missing', null, null],
    ['not JSON', '{oops', null],
    ['a record', '{"count":2,"lastShown":"2026-06-01T00:00:00.000Z"}', shown(2, '2026-06-01T00:00:00.000Z')],
    [
      'the older form, latest record wins',
      '{"a":{"count":5,"lastShown":"2026-01-01T00:00:00.000Z"},"b":{"count":1,"lastShown":"2026-06-01T00:00:00.000Z"},"c":3}',
      shown(1, '2026-06-01T00:00:00.000Z'),
    ],
    ['a count that is text', '{"count":"2","lastShown":""}', null],
    ['an array', '[1,2]', null],
  ])('%s', (_, raw, expected) => expect(parsePopupHistory(raw)).toEqual(expected));
});

describe('popup placement and address', () => {
  it.each([
    ['2560 x 1440 at scale 2', { size: { width: 2560, height: 1440 }, scaleFactor: 2 }, { x: 904, y: 432 }],
    ['1920 x 1080 at scale 1', { size: { width: 1920, height: 1080 }, scaleFactor: 1 }, { x: 1544, y: 792 }],
    ['no monitor reported', null, { x: 1544, y: 792 }],
  ])('%s', (_, monitor, expected) => expect(popupPosition(monitor, { width: 360, height: 240 })).toEqual(expected));

  it('carries non-ASCII text and a "+" in the Base64 text unchanged', () => {
    const p: PopupSection = {
      ...popup({}),
      // "~~~>" gives "fn5+" in Base64.
      click_action: { type: 'url', target: 'https://x.example/活动?q=~~~>' },
    };
    const url = popupAddress(p);
    expect(url.startsWith('index.html#/popup?config=')).toBe(true);
    expect(url).toContain('+');
    const back = readPopupConfig(url.slice('index.html'.length));
    expect(back).toEqual({
      image_url: p.image_url,
      click_action: p.click_action,
      size: p.size,
      close_behavior: { type: 'normal' },
    });
    expect(Object.keys(back as object)).toEqual(['image_url', 'click_action', 'size', 'close_behavior']);
  });

  it.each([
    ['no query', '#/popup', 'absent'],
    ['no config', '#/popup?x=1', 'absent'],
    ['bad Base64', '#/popup?config=@@@', null],
    ['not JSON', `#/popup?config=${btoa('nope')}`, null],
    ['JSON without the fields', `#/popup?config=${btoa('{}')}`, null],
  ])('an address with %s', (_, hash, expected) => expect(readPopupConfig(hash)).toBe(expected));
});

describe('url placeholders', () => {
  const v = {
    unionid: '1111',
    pcid: 'ab12',
    version: '1.5.2',
    appid: '701',
    edition: 'cn',
    lang: 'zh-Hans',
    os: 'mac os',
  };
  it.each([
    ['https://x/?u={unionid}&p={PCID}&v={version}', 'https://x/?u=1111&p=ab12&v=1.5.2'],
    ['{appid}/{Edition}/{lang}/{os}', '701/cn/zh-Hans/mac%20os'],
    ['{unknown} and {constructor} stay', '{unknown} and {constructor} stay'],
    ['{ pcid } is no placeholder', '{ pcid } is no placeholder'],
  ])('%s', (text, out) => expect(fillTemplate(text, v)).toBe(out));
});
