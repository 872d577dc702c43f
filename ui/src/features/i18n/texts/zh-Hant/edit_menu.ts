// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const editMenu = {
  cut: '剪下',
  copy: '複製',
  paste: '貼上',
  select_all: '全選',
} satisfies TextGroup;
