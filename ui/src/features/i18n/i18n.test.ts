import { describe, expect, test, vi } from 'vitest';
import { formatText } from './format';
import { logLineText, startLanguage, translate } from './store';

describe('texts', () => {
  test('a back-end log line with a key renders the table text with its parameters', () => {
    const e = { line: 'fallback', i18n_key: 'cleanup.done_cleaned', i18n_params: { count: 3 } };
    expect(logLineText(e, 'zh-Hans')).toBe('✅ 清理完成！共清理 3 项');
    expect(logLineText({ line: '原样显示' }, 'zh-Hans')).toBe('原样显示');
  });

  test('missing keys fall back to the default text, else to the key', () => {
    expect(translate('zh-Hans', 'menu.no_such', '主题模式')).toBe('主题模式');
    expect(translate('zh-Hans', 'menu.no_such')).toBe('menu.no_such');
    expect(translate('zh-Hans', 'deploy.step_env_check')).toBe('环境检测');
  });

  test('a placeholder without its parameter shows "invalid"', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(translate('zh-Hans', 'deploy.config_port_switched', { defaultValue: '⚠️ 已切换 {port}' })).toBe('invalid');
  });

  test.each([
    ['{ name }', { name: 'x' }, 'x'],
    ["'{literal}' {a}", { a: 1 }, '{literal} 1'],
    ["it''s {a}", { a: 'ok' }, "it's ok"],
    ['no braces', {}, 'no braces'],
  ])('formats %s', (text, params, out) => {
    expect(formatText(text, params)).toBe(out);
  });

  test.each(['{missing}', '{bad name}', 'stray }', "'{unterminated"])('rejects %s', (text) => {
    expect(() => formatText(text, {})).toThrow();
  });

  test('a stored language that is not loaded is ignored', () => {
    localStorage.setItem('vostrelk-language', 'en');
    expect(startLanguage()).toBe('zh-Hans');
  });
});
