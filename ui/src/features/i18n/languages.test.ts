import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { toTraditional } from '../../../scripts/texts-zh-hant.mjs';
import { setBridgeForTests } from '../../bridge/ipc';
import { BrandConfig } from '../../shared/brand';
import { FakeBridge } from '../../test/fakeBridge';
import { i18nActions, isLoadedLanguage, resetI18n, shippedLanguages, startLanguage, t, translate } from './store';
import type { TextTable } from './texts/types';
import { en } from './texts/en';
import { ja } from './texts/ja';
import { vi as viTable } from './texts/vi';
import { zhHans } from './texts/zh-Hans';
import { zhHant } from './texts/zh-Hant';

const OTHERS: [string, TextTable][] = [
  ['zh-Hant', zhHant],
  ['en', en],
  ['ja', ja],
  ['vi', viTable],
];

const flat = (o: TextTable, at = ''): [string, string][] =>
  Object.entries(o).flatMap(([k, v]) => (typeof v === 'string' ? [[`${at}${k}`, v]] : flat(v, `${at}${k}.`)));
const placeholders = (text: string) => [...new Set([...text.matchAll(/\{\s*(\w+)\s*\}/g)].map((m) => m[1]))].sort();
const master = new Map(flat(zhHans));

const built = [...BrandConfig.i18n.supportedLanguages];
function ship(...codes: string[]) {
  BrandConfig.i18n.supportedLanguages = codes;
  resetI18n();
}
let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
});
afterEach(() => {
  ship(...built);
  localStorage.clear();
  setBridgeForTests(undefined);
});

describe('a second language listed in the brand configuration', () => {
  // A text of each table the first screen shows, as the language writes it.
  const trayQuit: Record<string, string> = { 'zh-Hant': '退出', en: 'Quit', ja: '終了', vi: 'Thoát' };
  const others = OTHERS.map(([code]) => code);

  test.each(others)('%s is offered after the master and is the start language once stored', (code) => {
    ship('zh-Hans', code);
    expect(shippedLanguages().map((l) => l.code)).toEqual(['zh-Hans', code]);
    expect(startLanguage()).toBe('zh-Hans');
    localStorage.setItem('vostrelk-language', code);
    expect(startLanguage()).toBe(code);
    // A stored language the build does not list is passed over.
    localStorage.setItem(
      'vostrelk-language',
      others.find((c) => c !== code)!,
    );
    expect(startLanguage()).toBe('zh-Hans');
  });

  test.each(others)('choosing %s stores it, tells the installer and shows its texts', async (code) => {
    ship('zh-Hans', code);
    await i18nActions().changeLanguage(code);
    expect(localStorage.getItem('vostrelk-language')).toBe(code);
    expect(bridge.called('set_installer_language').map((c) => c.args)).toEqual([{ lang: code }]);
    expect(t('tray.quit')).toBe(trayQuit[code]);
    expect(t('deploy.config_port_switched', { port: 18791 })).toContain('18791');
    // The stored choice is the language of the next start.
    resetI18n();
    expect(t('tray.quit')).toBe(trayQuit[code]);
  });

  test.each(others)('a key %s lacks shows the call’s default text, else the key', async (code) => {
    ship('zh-Hans', code);
    await i18nActions().changeLanguage(code);
    expect(translate(code, 'menu.not_in_any_table', 'Theme')).toBe('Theme');
    expect(translate(code, 'menu.not_in_any_table', { defaultValue: 'Port {port}', port: 1 })).toBe('Port 1');
    expect(translate(code, 'menu.not_in_any_table')).toBe('menu.not_in_any_table');
  });

  test.each([
    ['ja', '終了'],
    ['zh-Hans', '退出'],
  ])('a stored %s has its texts on the first screen from the first paint', async (code, quit) => {
    // A page that has just started: no table has arrived yet.
    vi.resetModules();
    const brand = await import('../../shared/brand');
    brand.BrandConfig.i18n.supportedLanguages = ['zh-Hans', 'ja'];
    localStorage.setItem('vostrelk-language', code);
    const fresh = await import('./store');
    await fresh.textsBeforeFirstPaint();
    expect(fresh.t('tray.quit')).toBe(quit);
    expect(fresh.t('titlebar.app_title')).not.toBe('titlebar.app_title');
  });

  test('as built only the master is loaded: a stored other language and its choice change nothing', async () => {
    expect(shippedLanguages().map((l) => l.code)).toEqual(['zh-Hans']);
    expect(isLoadedLanguage('en')).toBe(false);
    await i18nActions().changeLanguage('en');
    expect(t('tray.quit')).toBe('退出');
    expect(translate('en', 'tray.quit', 'Quit')).toBe('Quit');
  });
});

describe('every table against the master', () => {
  test.each(OTHERS)('%s has every key of the master and no other', (_code, table) => {
    const keys = new Set(flat(table).map(([k]) => k));
    expect([...master.keys()].filter((k) => !keys.has(k))).toEqual([]);
    expect([...keys].filter((k) => !master.has(k))).toEqual([]);
  });

  test.each(OTHERS)('%s keeps every placeholder, and each is filled in', (_code, table) => {
    const bad = flat(table).flatMap(([key, text]) => {
      const names = placeholders(master.get(key) ?? '');
      if (placeholders(text).join() !== names.join()) return [`${key}: ${text}`];
      // A stray apostrophe quotes a placeholder away; it shows up as a missing value.
      const out = translate('zh-Hans', 'not.a.key', {
        defaultValue: text,
        ...Object.fromEntries(names.map((n) => [n, `<${n}>`])),
      });
      return names.every((n) => out.includes(`<${n}>`)) ? [] : [`${key}: ${out}`];
    });
    expect(bad).toEqual([]);
  });

  test.each([
    ['en', en],
    ['vi', viTable],
  ])('no text of %s is left in Chinese', (_code, table) => {
    // Language names are written in their own script in every table.
    const own = (key: string) => key.startsWith('settings.lang_');
    expect(flat(table).filter(([key, text]) => !own(key) && /\p{Script=Han}/u.test(text))).toEqual([]);
  });

  test('the traditional-Chinese table is the conversion of the master as it stands', () => {
    const stale = flat(zhHant).filter(([key, text]) => toTraditional(master.get(key) ?? '') !== text);
    expect(stale).toEqual([]);
  });
});
