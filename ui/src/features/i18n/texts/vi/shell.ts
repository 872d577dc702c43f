import type { TextGroup } from '../types';

export const shell: TextGroup = {
  path_removed: '✅ Đã xóa khỏi tệp cấu hình shell',
  shim_created: '✅ Đã tạo script khởi chạy vostrelk',
  shim_removed: '✅ Đã xóa script khởi chạy vostrelk',
};
