// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const common = {
  back: '返回',
  back_home: '返回首頁',
  cancel: '取消',
  close: '關閉',
  confirm: '確認',
  copied: '已複製',
  copy: '複製',
  details: '詳情',
  frontend_timeout: '{command} 前端超時 ({secs}s)',
  days: '天',
  hours: '小時',
  loading: '載入中...',
  minutes: '分鐘',
  not_found_desc: '找不到地址 {path} 對應的頁面，它可能已被移動或刪除。',
  not_found_title: '頁面不存在',
  open_directory: '開啟目錄',
  recommend: '推薦',
  retry: '重試',
  save: '儲存',
  seconds: '秒',
  unknown_error: '未知錯誤',
  version: '版本',
  render_error: '頁面渲染出錯',
  show: '顯示',
  hide: '隱藏',
} satisfies TextGroup;
