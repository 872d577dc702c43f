import type { TextGroup } from '../types';

export const modelAdvanced: TextGroup = {
  context_window: 'コンテキストウィンドウのサイズ',
  context_window_hint: 'モデルが一度に処理できる最大 Token 数（1024 - 2048000）',
  context_window_invalid: 'コンテキストウィンドウは 1024 から 2048000 までの整数にしてください',
  loading: '詳細設定を読み込み中...',
  max_tokens: '最大出力 Token',
  max_tokens_exceeds_context: '最大出力 Token はコンテキストウィンドウのサイズを超えられません',
  max_tokens_hint: '1 回の返信で生成する最大 Token 数（1 - 2048000）',
  max_tokens_invalid: '最大出力 Token は 1 から 2048000 までの整数にしてください',
  placeholder_empty: '空欄で既定値',
  save: '詳細設定を保存',
  save_failed: '詳細設定の保存に失敗しました: {error}',
  save_success: '詳細設定を保存しました',
  title: '詳細設定',
};
