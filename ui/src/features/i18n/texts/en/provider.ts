import type { TextGroup } from '../types';

export const provider: TextGroup = {
  builtin_platform: 'Built-in AI',
  custom: 'Custom provider',
  moonshot: 'Moonshot AI (Kimi K2.6)',
  qianfan: 'Baidu Qianfan',
  qwen: 'Qwen (Qwen Cloud)',
  stepfun: 'StepFun',
  tencent: 'Tencent Cloud',
  volcengine: 'Doubao (Volcano Engine)',
  xiaomi: 'Xiaomi',
  zai: 'Zhipu Z.AI',
};
