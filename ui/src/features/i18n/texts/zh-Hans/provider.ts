import type { TextGroup } from '../types';

export const provider = {
  builtin_platform: '内置 AI',
  custom: '自定义服务商',
  moonshot: '月之暗面 (Kimi K2.6)',
  qianfan: '百度千帆 (Qianfan)',
  qwen: '通义千问 (Qwen Cloud)',
  stepfun: '阶跃星辰 (StepFun)',
  tencent: '腾讯云',
  volcengine: '豆包 (Volcano Engine)',
  xiaomi: '小米 (Xiaomi)',
  zai: '智谱 Z.AI',
} satisfies TextGroup;
