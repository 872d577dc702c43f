import { create } from 'zustand';
import { BrandConfig } from '../../shared/brand';
import { readText, StorageKeys, writeText } from '../../shared/storage';
import { formatText, type Params } from './format';
import { firstScreenTexts } from './texts/zh-Hans/firstScreen';
import type { TextTable } from './texts/types';
import type { MasterTable } from './texts/zh-Hans';
import { sendInstallerLanguage } from './i18nService';

// Each language is offered under its own name, whatever the page's language.
/* eslint-disable texts/no-cjk-literal -- a language's own name is the same in every table */
export const LANGUAGES: { code: string; label: string }[] = [
  { code: 'zh-Hans', label: '简体中文' },
  { code: 'zh-Hant', label: '繁體中文' },
  { code: 'en', label: 'English' },
  { code: 'ja', label: '日本語' },
  { code: 'vi', label: 'Tiếng Việt' },
];
/* eslint-enable texts/no-cjk-literal */

// Each language's whole table is a script of its own, fetched only for a language the build
// ships and only once it is used; the first script holds just the master's first-screen groups.
const TABLES: Record<string, () => Promise<TextTable>> = {
  'zh-Hans': () => import('./texts/zh-Hans').then((m) => m.zhHans),
  'zh-Hant': () => import('./texts/zh-Hant').then((m) => m.zhHant),
  en: () => import('./texts/en').then((m) => m.en),
  ja: () => import('./texts/ja').then((m) => m.ja),
  vi: () => import('./texts/vi').then((m) => m.vi),
};
const MASTER = 'zh-Hans';

const arrived: Record<string, TextTable> = { [MASTER]: firstScreenTexts };

// The languages the build ships, in the order they are offered.
export const shippedLanguages = (): { code: string; label: string }[] =>
  LANGUAGES.filter((l) => BrandConfig.i18n.supportedLanguages.includes(l.code) && l.code in TABLES);

export function isLoadedLanguage(code: string | null | undefined): code is string {
  return typeof code === 'string' && shippedLanguages().some((l) => l.code === code);
}

const tableOf = (language: string): TextTable => (isLoadedLanguage(language) ? arrived[language] : undefined) ?? {};

export function startLanguage(): string {
  const stored = readText(StorageKeys.language);
  return isLoadedLanguage(stored) ? stored : BrandConfig.i18n.defaultLanguage;
}

function lookup(table: TextTable, key: string): string | undefined {
  let node: TextTable | string | undefined = table;
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null) return undefined;
    node = node[part];
  }
  return typeof node === 'string' ? node : undefined;
}

export type TOptions = Params & { defaultValue?: string };

export function translate(language: string, key: string, arg?: string | TOptions): string {
  const opts: TOptions = typeof arg === 'string' ? { defaultValue: arg } : (arg ?? {});
  const { defaultValue, ...params } = opts;
  const text = lookup(tableOf(language), key) ?? defaultValue;
  if (text === undefined) return key;
  try {
    return formatText(text, params);
  } catch (e) {
    console.error('[i18n] format error:', key, e);
    return 'invalid';
  }
}

interface I18nState {
  language: string;
  // Counts the arrivals of text groups, so that pages shown before the rest arrived draw again.
  tables: number;
  actions: { changeLanguage(code: string): Promise<void> };
}

const useI18nStore = create<I18nState>((set) => ({
  language: startLanguage(),
  tables: 0,
  actions: {
    changeLanguage: async (code) => {
      writeText(StorageKeys.language, code);
      await sendInstallerLanguage(code);
      if (!isLoadedLanguage(code)) return;
      // A language whose table cannot be fetched is not switched to: its pages would show keys.
      await loadTable(code);
      set({ language: code });
    },
  },
}));

export const useLanguage = () => useI18nStore((s) => s.language);
export const useI18nActions = () => useI18nStore((s) => s.actions);
export const i18nActions = () => useI18nStore.getState().actions;
export const currentLanguage = () => useI18nStore.getState().language;
export const subscribeLanguage = (fn: (lang: string) => void) =>
  useI18nStore.subscribe((s, prev) => {
    if (s.language !== prev.language) fn(s.language);
  });
export const resetI18n = () => useI18nStore.setState({ language: startLanguage() });

// Every key of the master table, "group.key" (nested groups joined by dots).
type Leaves<T, At extends string = ''> = {
  [K in keyof T & string]: T[K] extends string ? `${At}${K}` : Leaves<T[K], `${At}${K}.`>;
}[keyof T & string];
export type TextKey = Leaves<MasterTable>;
// A key written in the code must be one of the master table's, or the build fails; a key put
// together at run time (a plain string) is looked up as it is.
export type CheckedKey<K extends string> = K & (string extends K ? unknown : K extends TextKey ? unknown : TextKey);

export type TFunction = <K extends string>(key: CheckedKey<K>, arg?: string | TOptions) => string;
export const t: TFunction = (key, arg) => translate(currentLanguage(), key, arg);

const fetching: Record<string, Promise<void> | undefined> = {};
const fullTables = new Set<string>();

function loadTable(code: string): Promise<void> {
  if (fullTables.has(code)) return Promise.resolve();
  const pending = (fetching[code] ??= TABLES[code]().then(
    (table) => {
      arrived[code] = table;
      fullTables.add(code);
      useI18nStore.setState((s) => ({ tables: s.tables + 1 }));
    },
    (e: unknown) => {
      fetching[code] = undefined;
      throw e;
    },
  ));
  return pending;
}

// The whole master table and that of the language in use. Every page that is not in the first
// script waits for them before it renders.
export function loadAllTexts(): Promise<void> {
  const language = currentLanguage();
  return Promise.all([loadTable(MASTER), language === MASTER ? undefined : loadTable(language)]).then(() => undefined);
}

// What the first paint must wait for: nothing for the master, whose first-screen groups are in
// the first script; the whole table of any other start language.
export function textsBeforeFirstPaint(): Promise<void> | undefined {
  const language = currentLanguage();
  return language === MASTER ? undefined : loadTable(language);
}

export function useT(): TFunction {
  const language = useLanguage();
  useI18nStore((s) => s.tables);
  return (key, arg) => translate(language, key, arg);
}

// Back-end lines whose parameters arrive raw and are shown rounded or derived.
const LINE_PARAMS: Record<string, (p: Params) => Params> = {
  'cli.doctor_elapsed': (p) => ({ ...p, elapsed_secs: Number(p.elapsed_secs).toFixed(1) }),
  'network.speed_test_result': (p) =>
    p.speed_kbps === undefined
      ? p
      : { ...p, mbps: (Number(p.speed_kbps) / 1024).toFixed(2), suffix: p.low_confidence ? ' (low_conf)' : '' },
};

const isParams = (v: unknown): v is Params => typeof v === 'object' && v !== null && !Array.isArray(v);

// A value the back end names by a key of the table ("label_key", "error_key", "detail_key") is that
// key's text in the page's language, filled with the line's values; the back end's own words stand
// in for a key the table lacks.
function keyedValues(p: Params, language: string): Params {
  const out = { ...p };
  for (const [name, key] of Object.entries(p)) {
    const text = name.endsWith('_key') && typeof key === 'string' ? lookup(tableOf(language), key) : undefined;
    if (text !== undefined) out[name.slice(0, -'_key'.length)] = formatText(text, p);
  }
  return out;
}

// A back-end log line: the translation of its key filled with its parameters. The line's own
// Chinese text stands in when the key is unknown or its parameters do not fit the translation.
export function logLineText(
  e: { line?: string; i18n_key?: string | null; i18n_params?: unknown },
  language: string = currentLanguage(),
): string {
  const line = e.line ?? '';
  const text = e.i18n_key ? lookup(tableOf(language), e.i18n_key) : undefined;
  if (!e.i18n_key || text === undefined) return line;
  const given = isParams(e.i18n_params) ? e.i18n_params : {};
  try {
    const values = keyedValues(given, language);
    return formatText(text, LINE_PARAMS[e.i18n_key]?.(values) ?? values);
  } catch {
    return line;
  }
}
