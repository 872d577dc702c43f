import type { TextGroup } from '../types';

export const provider: TextGroup = {
  builtin_platform: 'AI có sẵn',
  custom: 'Nhà cung cấp tùy chỉnh',
  moonshot: 'Moonshot AI (Kimi K2.6)',
  qianfan: 'Baidu Qianfan',
  qwen: 'Qwen (Qwen Cloud)',
  stepfun: 'StepFun',
  tencent: 'Tencent Cloud',
  volcengine: 'Doubao (Volcano Engine)',
  xiaomi: 'Xiaomi',
  zai: 'Zhipu Z.AI',
};
