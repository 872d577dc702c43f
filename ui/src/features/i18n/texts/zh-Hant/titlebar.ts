// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const titlebar = {
  app_title: 'Vostrelk部署助手',
} satisfies TextGroup;
