import type { TextGroup } from '../types';

export const editMenu: TextGroup = {
  cut: 'Cắt',
  copy: 'Sao chép',
  paste: 'Dán',
  select_all: 'Chọn tất cả',
};
