import type { TextGroup } from '../types';

export const menu: TextGroup = {
  about: 'このアプリについて',
  about_tagline: '本当に仕事をこなす AI パーソナルアシスタント',
  customer_service: 'サポートに連絡',
  exit: '終了',
  logout: 'ログアウト',
  official_website: '公式サイト',
  redeploy: '再デプロイ',
  settings: '設定',
  theme_dark: 'ダーク',
  theme_light: 'ライト',
  theme_mode: 'テーマ',
  theme_system: 'システムに合わせる',
  tutorial: 'チュートリアル',
};
