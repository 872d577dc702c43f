import type { TextGroup } from '../types';

export const global = {
  init_device: '正在初始化设备信息...',
} satisfies TextGroup;
