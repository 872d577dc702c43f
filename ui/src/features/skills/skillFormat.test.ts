import { describe, expect, it } from 'vitest';
import { descLang, formatCount, gridColumns, installState, reportTarget, skillDescription } from './skillFormat';

describe('download counts', () => {
  it.each([
    [1250, '1.3K'],
    [2_000_000, '2.0M'],
    [999, '999'],
    [1000, '1.0K'],
    [0, '0'],
    [null, '0'],
    [undefined, '0'],
  ])('%s → %s', (n, text) => expect(formatCount(n)).toBe(text));
});

describe('descriptions', () => {
  it.each([
    [
      { slug: 'weather', summary: 'Get current weather' },
      '无需额外申请API密钥，即可快速获取实时天气状况和未来天气预报信息',
      'zh',
    ],
    [{ slug: 'some-new-skill', summary: 'Does things' }, 'Does things', 'en'],
    [{ slug: 'some-new-skill' }, '', 'en'],
    [{ slug: 'constructor', summary: 'own words' }, 'own words', 'en'],
  ])('%j shows %s (%s)', (s, text, lang) => {
    expect(skillDescription(s)).toBe(text);
    expect(descLang(s.slug)).toBe(lang);
  });
});

describe('install button', () => {
  it.each([
    [false, null, [], 'deploy_first'],
    [null, null, [], 'deploy_first'],
    [false, 'a', ['a'], 'deploy_first'],
    [true, 'a', [], 'installing'],
    [true, 'b', ['a'], 'installed'],
    [true, null, ['b'], 'install'],
  ])('deployed %s, installing %s, installed %j: %s', (deployed, installing, installed, state) => {
    expect(installState('a', deployed, installing, installed)).toBe(state);
  });
});

it.each([
  [1200, 3],
  [900, 3],
  [899, 2],
  [560, 2],
  [559, 1],
  [0, 1],
])('a %s pixel container has %s columns', (w, c) => expect(gridColumns(w)).toBe(c));

it.each([
  ['support@x.example', 'evil&slug', 'mailto:support@x.example?subject=%E4%B8%BE%E6%8A%A5%20Skill%3A%20evil%26slug'],
  ['https://help.example/support', 'a', 'https://help.example/support'],
])('report to %s about %s', (contact, slug, url) => expect(reportTarget(contact, slug)).toBe(url));
