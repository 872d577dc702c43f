import type { TextGroup } from '../types';

export const common: TextGroup = {
  back: '戻る',
  back_home: 'ホームに戻る',
  cancel: 'キャンセル',
  close: '閉じる',
  confirm: '確認',
  copied: 'コピーしました',
  copy: 'コピー',
  details: '詳細',
  days: '日',
  hours: '時間',
  loading: '読み込み中...',
  minutes: '分',
  open_directory: 'フォルダを開く',
  recommend: 'おすすめ',
  retry: '再試行',
  save: '保存',
  seconds: '秒',
  unknown_error: '不明なエラー',
  version: 'バージョン',
};
