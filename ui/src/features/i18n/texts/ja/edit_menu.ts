import type { TextGroup } from '../types';

export const editMenu: TextGroup = {
  cut: '切り取り',
  copy: 'コピー',
  paste: '貼り付け',
  select_all: 'すべて選択',
};
