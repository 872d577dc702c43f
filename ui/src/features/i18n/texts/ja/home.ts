import type { TextGroup } from '../types';

export const home: TextGroup = {
  deploy_button: 'ワンクリックでデプロイ',
  feature_auto_pc: 'パソコンを自動操作',
  feature_more: 'さらに多くの機能があなたを待っています',
  feature_organize_files: 'ファイルを整理',
  feature_remote_phone: 'スマホからリモートで指示',
  feature_track_trend: '話題のトレンドを追跡',
  feature_web_report: 'Web ページからレポートを作成',
  hero_highlight: 'AI パーソナルアシスタント',
  hero_title: '本当に仕事をこなす',
  slogan_1: 'ひと言で、パソコンが自分で動き出す',
  slogan_2: 'ファイル整理もレポート作成もおまかせ',
  slogan_3: 'ローカルで実行、データは外に出ません',
  slogan_4: 'コマンドライン不要、数分でデプロイ完了',
  slogan_5: 'いつものチャットツールにつないで、どこからでも指示',
  slogan_6: '中国のネットワークでも快適、すばやくインストール',
  version_info: 'バージョン {version}',
};
