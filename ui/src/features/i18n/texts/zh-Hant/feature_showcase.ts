// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const featureShowcase = {
  auto_browse: '自動瀏覽網頁',
  auto_install_software: '自動安裝軟體',
  auto_music: '播放音樂',
  batch_email: '批次傳送郵件',
  batch_image: '批次處理圖片',
  cloud_sync: '雲端同步檔案',
  code_deploy: '程式碼部署上線',
  data_backup: '資料定時備份',
  news_tracker: '新聞熱點追蹤',
  organize_desktop: '整理桌面檔案',
  remote_control: '手機遠端控制',
  smart_reminder: '智慧日程提醒',
  smart_uninstall: '智慧解除安裝清理',
  stock_tracker: '股票行情追蹤',
  video_convert: '影片格式轉換',
  work_report: '自動寫工作週報',
} satisfies TextGroup;
