import type { TextGroup } from '../types';

export const tray = {
  check_update: '检查更新',
  quit: '退出',
  show: '显示主窗口',
} satisfies TextGroup;
