// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const menu = {
  about: '關於',
  about_tagline: '真正能幹活的AI私人助理',
  customer_service: '聯絡客服',
  exit: '退出',
  logout: '退出登入',
  official_website: '官方網站',
  redeploy: '重新部署',
  settings: '設定',
  theme_dark: '深色',
  theme_light: '淺色',
  theme_mode: '主題模式',
  theme_system: '跟隨系統',
  tutorial: '使用教程',
} satisfies TextGroup;
