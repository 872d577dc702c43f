import type { ESLint, Rule } from 'eslint';

export const noCjkLiteral: Rule.RuleModule;
declare const plugin: ESLint.Plugin;
export default plugin;
