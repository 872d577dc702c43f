// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const global = {
  init_device: '正在初始化裝置資訊...',
} satisfies TextGroup;
