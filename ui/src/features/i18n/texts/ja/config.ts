import type { TextGroup } from '../types';

export const config: TextGroup = {
  api_address: 'API アドレス',
  db_address: 'データベースのアドレス',
  db_name: 'データベース名',
  install_path: 'インストール先',
  network_config: 'ネットワーク設定',
  open_dir_failed: 'フォルダを開けませんでした: {error}',
  open_in_explorer: 'ファイルマネージャーで開く',
  reset_default: '既定値に戻す',
  reset_log: '設定を既定値に戻しました',
  save_config: '設定を保存',
  save_failed: '設定の保存に失敗しました：{error}',
  saved_log: '設定を保存しました',
  saved_success: '設定を保存しました！',
  section_basic: '基本設定',
  section_database: 'データベース設定',
  service_port: 'サービスポート',
  subtitle: 'Vostrelk の実行パラメータとシステム設定を管理します',
  title: '設定管理',
  work_directory: 'Vostrelk の作業フォルダ',
};
