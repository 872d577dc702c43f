import type { TextGroup } from '../types';

export const tray: TextGroup = {
  show: '显示主窗口',
  check_update: '检查更新',
  quit: '退出',
};
