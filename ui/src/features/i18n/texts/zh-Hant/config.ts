// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const config: TextGroup = {
  api_address: 'API地址',
  db_address: '資料庫地址',
  db_name: '資料庫名稱',
  install_path: '安裝路徑',
  network_config: '網路配置',
  open_dir_failed: '開啟目錄失敗: {error}',
  open_in_explorer: '在檔案管理器中開啟',
  reset_default: '重置預設',
  reset_log: '配置已重置為預設值',
  save_config: '儲存配置',
  save_failed: '儲存配置失敗：{error}',
  saved_log: '配置已儲存',
  saved_success: '配置已儲存成功！',
  section_basic: '基礎配置',
  section_database: '資料庫配置',
  service_port: '服務連接埠',
  subtitle: '管理Vostrelk的執行參數和系統配置',
  title: '配置管理',
  work_directory: 'Vostrelk 工作目錄',
};
