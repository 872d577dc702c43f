import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';
import texts from './lint/noCjkLiteral.js';

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'scripts'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // The tables themselves and the tests (which read what the page shows).
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/features/i18n/texts/**', 'src/**/*.test.{ts,tsx}', 'src/test/**'],
    plugins: { texts },
    rules: { 'texts/no-cjk-literal': 'error' },
  },
);
