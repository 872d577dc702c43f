// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const provider = {
  builtin_platform: '內建 AI',
  custom: '自訂服務商',
  moonshot: '月之暗面 (Kimi K2.6)',
  qianfan: '百度千帆 (Qianfan)',
  qwen: '通義千問 (Qwen Cloud)',
  stepfun: '階躍星辰 (StepFun)',
  tencent: '騰訊雲',
  volcengine: '豆包 (Volcano Engine)',
  xiaomi: '小米 (Xiaomi)',
  zai: '智譜 Z.AI',
} satisfies TextGroup;
