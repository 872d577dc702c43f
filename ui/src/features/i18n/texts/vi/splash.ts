import type { TextGroup } from '../types';

export const splash: TextGroup = {
  checking_device: 'Đang kiểm tra thông tin thiết bị...',
  device_code: 'Mã thiết bị: {code}',
  window_title: '{productName}',
};
