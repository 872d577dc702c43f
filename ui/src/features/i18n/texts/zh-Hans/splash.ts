import type { TextGroup } from '../types';

export const splash = {
  checking_device: '正在检查设备信息...',
  device_code: '设备码：{code}',
  window_title: '{productName}',
} satisfies TextGroup;
