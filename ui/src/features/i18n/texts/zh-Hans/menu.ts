import type { TextGroup } from '../types';

export const menu = {
  about: '关于',
  about_tagline: '真正能干活的AI私人助理',
  customer_service: '联系客服',
  exit: '退出',
  logout: '退出登录',
  official_website: '官方网站',
  redeploy: '重新部署',
  settings: '设置',
  theme_dark: '深色',
  theme_light: '浅色',
  theme_mode: '主题模式',
  theme_system: '跟随系统',
  tutorial: '使用教程',
} satisfies TextGroup;
