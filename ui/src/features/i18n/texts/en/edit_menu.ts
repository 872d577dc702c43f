import type { TextGroup } from '../types';

export const editMenu: TextGroup = {
  cut: 'Cut',
  copy: 'Copy',
  paste: 'Paste',
  select_all: 'Select All',
};
