// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const auth = {
  minimax_api_cn: 'MiniMax API Key（國內）',
  minimax_api_global: 'MiniMax API Key（國際版）',
  minimax_cn_hint: '國內服務地址 api.minimaxi.com',
  minimax_global_hint: '國際服務地址 api.minimax.io',
  minimax_oauth_cn: 'MiniMax OAuth（國內）',
  minimax_oauth_global: 'MiniMax OAuth（國際版）',
  moonshot_kimi: 'Kimi Code API Key（訂閱制）',
  qwen_coding_cn: 'Coding Plan API Key - 國內（訂閱制）',
  qwen_coding_intl: 'Coding Plan API Key - 國際版（訂閱制）',
  qwen_standard_cn: '標準 API Key - 國內（按量付費）',
  qwen_standard_intl: '標準 API Key - 國際版（按量付費）',
  stepfun_plan_cn: 'Step Plan API Key（國內）',
  stepfun_plan_intl: 'Step Plan API Key（國際版）',
  stepfun_standard_cn: '標準 API Key（國內）',
  stepfun_standard_intl: '標準 API Key（國際版）',
  zai_cn: '標準（國內）',
  zai_cn_hint: '國內服務地址 open.bigmodel.cn',
  zai_coding_cn: 'Coding Plan（國內）',
  zai_coding_cn_hint: 'GLM Coding Plan，國內服務地址 open.bigmodel.cn',
  zai_coding_global: 'Coding Plan（國際版）',
  zai_coding_global_hint: 'GLM Coding Plan，國際服務地址 api.z.ai',
  zai_global: '標準（國際版）',
  zai_global_hint: '國際服務地址 api.z.ai',
  builtin_platform_choice: '內建平臺 (自動設定)',
  builtin_platform_choice_hint: '已登入使用者一鍵開通，無需手動輸入',
} satisfies TextGroup;
