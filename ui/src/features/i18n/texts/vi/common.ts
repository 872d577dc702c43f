import type { TextGroup } from '../types';

export const common: TextGroup = {
  back: 'Quay lại',
  back_home: 'Về trang chủ',
  cancel: 'Hủy',
  close: 'Đóng',
  confirm: 'Xác nhận',
  copied: 'Đã sao chép',
  copy: 'Sao chép',
  details: 'Chi tiết',
  days: 'ngày',
  hours: 'giờ',
  loading: 'Đang tải...',
  minutes: 'phút',
  open_directory: 'Mở thư mục',
  recommend: 'Đề xuất',
  retry: 'Thử lại',
  save: 'Lưu',
  seconds: 'giây',
  unknown_error: 'Lỗi không xác định',
  version: 'Phiên bản',
};
