import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, test } from 'vitest';
import { noCjkLiteral } from '../../lint/noCjkLiteral.js';

// The lint rule that keeps the page's texts in the tables.
RuleTester.describe = describe;
RuleTester.it = test;
RuleTester.itOnly = test.only;

const tester = new RuleTester({
  languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
});

tester.run('no-cjk-literal', noCjkLiteral, {
  valid: [
    // a key, a comment, a regular expression that reads the back end's words, the developer's log
    "const a = t('common.retry');",
    '// 重试 re-runs the step\nconst a = 1;',
    'const done = /完成|done/.test(line);',
    "console.warn('[vault] 读取登录凭据失败:', e);",
    'console.warn(`[initDevice] 重试 ${i + 1}/3 失败:`, e);',
    'const sep = `${a}：${b}`;',
    "const label = 'Select All';",
  ],
  invalid: [
    ["const a = '重试';", '重试'],
    ['const a = `${n}天内不再提醒`;', '天内不再提醒'],
    ['const b = <button>关闭</button>;', '关闭'],
    ['const b = <button aria-label="关闭">×</button>;', '关闭'],
    ["const m = ['切り取り'];", '切り取り'],
    ['throw new Error(`${cmd} 前端超时`);', '前端超时'],
  ].map(([code, text]) => ({ code, errors: [{ messageId: 'inTable', data: { text } }] })),
});
