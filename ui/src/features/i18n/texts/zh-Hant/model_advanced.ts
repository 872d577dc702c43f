// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const modelAdvanced = {
  context_window: '上下文視窗大小',
  context_window_hint: '模型一次能處理的最大 Token 數（1024 - 2048000）',
  context_window_invalid: '上下文視窗需為 1024 到 2048000 之間的整數',
  loading: '正在讀取進階設定...',
  max_tokens: '最大輸出 Token',
  max_tokens_exceeds_context: '最大輸出 Token 不能超過上下文視窗大小',
  max_tokens_hint: '單次回覆最多生成的 Token 數（1 - 2048000）',
  max_tokens_invalid: '最大輸出 Token 需為 1 到 2048000 之間的整數',
  placeholder_empty: '留空使用預設值',
  save: '儲存進階設定',
  save_failed: '進階設定儲存失敗: {error}',
  save_success: '進階設定已儲存',
  title: '進階設定',
} satisfies TextGroup;
