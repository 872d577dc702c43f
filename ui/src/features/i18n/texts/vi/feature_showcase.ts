import type { TextGroup } from '../types';

export const featureShowcase: TextGroup = {
  auto_browse: 'Tự duyệt web',
  auto_install_software: 'Tự cài phần mềm',
  auto_music: 'Phát nhạc',
  batch_email: 'Gửi email hàng loạt',
  batch_image: 'Xử lý ảnh hàng loạt',
  cloud_sync: 'Đồng bộ tệp lên đám mây',
  code_deploy: 'Triển khai mã lên máy chủ',
  data_backup: 'Sao lưu dữ liệu định kỳ',
  news_tracker: 'Theo dõi tin nóng',
  organize_desktop: 'Sắp xếp tệp trên màn hình',
  remote_control: 'Điều khiển từ xa bằng điện thoại',
  smart_reminder: 'Nhắc lịch thông minh',
  smart_uninstall: 'Gỡ cài đặt và dọn dẹp thông minh',
  stock_tracker: 'Theo dõi giá cổ phiếu',
  video_convert: 'Chuyển đổi định dạng video',
  work_report: 'Tự viết báo cáo tuần',
};
