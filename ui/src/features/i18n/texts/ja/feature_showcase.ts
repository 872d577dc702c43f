import type { TextGroup } from '../types';

export const featureShowcase: TextGroup = {
  auto_browse: 'Web ページを自動で閲覧',
  auto_install_software: 'ソフトウェアを自動でインストール',
  auto_music: '音楽を再生',
  batch_email: 'メールを一括送信',
  batch_image: '画像を一括処理',
  cloud_sync: 'ファイルをクラウドに同期',
  code_deploy: 'コードをデプロイ',
  data_backup: 'データを定期バックアップ',
  news_tracker: 'ニュースの話題を追跡',
  organize_desktop: 'デスクトップのファイルを整理',
  remote_control: 'スマホからリモート操作',
  smart_reminder: 'スマートな予定リマインダー',
  smart_uninstall: 'スマートなアンインストールと掃除',
  stock_tracker: '株価を追跡',
  video_convert: '動画の形式を変換',
  work_report: '週報を自動で作成',
};
