import type { TextGroup } from '../types';

export const global: TextGroup = {
  init_device: '正在初始化设备信息...',
};
