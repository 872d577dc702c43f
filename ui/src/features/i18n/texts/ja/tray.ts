import type { TextGroup } from '../types';

export const tray: TextGroup = {
  check_update: '更新を確認',
  quit: '終了',
  show: 'メインウィンドウを表示',
};
