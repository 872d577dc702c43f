// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const tour = {
  dashboard_desc: '無需 API Key，登入即可使用內建平臺與 AI 對話。點選前往「AI模型」完成設定。',
  dashboard_no_quota_desc: '內建平臺已上線，登入後即可使用。點選前往「AI模型」瞭解詳情。',
  dashboard_no_quota_title: '新功能上線：內建 AI 平臺',
  dashboard_title: '新功能上線：內建 AI 對話',
  deploy_desc: '選擇一個 AI 服務商，推薦使用內建平臺，無需 API Key',
  deploy_title: '第一步：選擇 AI 服務商',
  done: '知道了',
  go_configure: '去設定',
  go_explore: '去看看',
} satisfies TextGroup;
