import type { TextGroup } from '../types';

export const tray: TextGroup = {
  check_update: 'Kiểm tra cập nhật',
  quit: 'Thoát',
  show: 'Hiện cửa sổ chính',
};
