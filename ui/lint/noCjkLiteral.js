// Lint rule: a Chinese (or Japanese) word written in a front-end file outside the text tables. A
// text the user reads goes into the master table (ui/src/features/i18n/texts/zh-Hans) and the
// other languages' tables, so every language has it and the back end's copy sees it. Comments,
// regular expressions (they read the back end's or a peer's words) and console lines (the
// developer's log, not the page) are not texts of the page.
const CJK = /[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]/;

function inConsoleCall(node) {
  for (let p = node.parent; p; p = p.parent) {
    if (p.type === 'CallExpression' && p.callee.type === 'MemberExpression' && p.callee.object.name === 'console')
      return true;
  }
  return false;
}

export const noCjkLiteral = {
  meta: {
    type: 'problem',
    docs: { description: 'Texts the user reads live in the text tables, not in the code' },
    messages: {
      inTable:
        'Chinese text "{{text}}" in the code: put it in ui/src/features/i18n/texts/zh-Hans (and en, ja, vi; then npm run texts:zh-hant) and use its key',
    },
    schema: [],
  },
  create(context) {
    const check = (node, text) => {
      if (typeof text !== 'string' || !CJK.test(text) || inConsoleCall(node)) return;
      context.report({ node, messageId: 'inTable', data: { text: text.trim().slice(0, 40) } });
    };
    return {
      Literal: (node) => check(node, node.value),
      TemplateElement: (node) => check(node, node.value.cooked),
      JSXText: (node) => check(node, node.value),
    };
  },
};

export default { rules: { 'no-cjk-literal': noCjkLiteral } };
