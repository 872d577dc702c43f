import type { TextGroup } from '../types';

export const editMenu = {
  cut: '剪切',
  copy: '复制',
  paste: '粘贴',
  select_all: '全选',
} satisfies TextGroup;
