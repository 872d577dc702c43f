// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const shell = {
  path_removed: '✅ 已從 shell 設定檔中移除',
  shim_created: '✅ 已生成 vostrelk 啟動腳本',
  shim_removed: '✅ 已刪除 vostrelk 啟動腳本',
} satisfies TextGroup;
