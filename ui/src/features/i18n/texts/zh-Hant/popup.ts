// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const popup = {
  dismiss_days: '{days}天內不再提醒',
  dismiss_forever: '不再提醒',
} satisfies TextGroup;
