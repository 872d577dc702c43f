// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const splash = {
  checking_device: '正在檢查裝置資訊...',
  device_code: '裝置碼：{code}',
  window_title: '{productName}',
} satisfies TextGroup;
