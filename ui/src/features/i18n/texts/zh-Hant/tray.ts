// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const tray = {
  check_update: '檢查更新',
  quit: '退出',
  show: '顯示主視窗',
} satisfies TextGroup;
