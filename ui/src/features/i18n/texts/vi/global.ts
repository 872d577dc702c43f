import type { TextGroup } from '../types';

export const global: TextGroup = {
  init_device: 'Đang khởi tạo thông tin thiết bị...',
};
