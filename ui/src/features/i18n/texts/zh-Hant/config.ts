// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const config = {
  api_address: 'API地址',
  db_address: '資料庫地址',
  db_name: '資料庫名稱',
  install_path: '安裝路徑',
  network_config: '網路設定',
  open_dir_failed: '開啟目錄失敗: {error}',
  open_in_explorer: '在檔案管理器中開啟',
  reset_default: '重置預設',
  reset_log: '設定已重置為預設值',
  save_config: '儲存設定',
  save_failed: '儲存設定失敗：{error}',
  saved_log: '設定已儲存',
  saved_success: '設定已儲存成功！',
  section_basic: '基礎設定',
  section_database: '資料庫設定',
  service_port: '服務連接埠',
  subtitle: '管理Vostrelk的執行參數和系統設定',
  title: '設定管理',
  work_directory: 'Vostrelk 工作目錄',
} satisfies TextGroup;
