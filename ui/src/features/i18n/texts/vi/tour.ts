import type { TextGroup } from '../types';

export const tour: TextGroup = {
  dashboard_desc:
    'Không cần API Key, đăng nhập là trò chuyện được với AI trên nền tảng có sẵn. Bấm để vào “Mô hình AI” hoàn tất cấu hình.',
  dashboard_no_quota_desc: 'Nền tảng có sẵn đã ra mắt, đăng nhập là dùng được. Bấm để vào “Mô hình AI” xem chi tiết.',
  dashboard_no_quota_title: 'Tính năng mới: nền tảng AI có sẵn',
  dashboard_title: 'Tính năng mới: trò chuyện AI có sẵn',
  deploy_desc: 'Chọn một nhà cung cấp AI, nên dùng nền tảng có sẵn, không cần API Key',
  deploy_title: 'Bước một: chọn nhà cung cấp AI',
  done: 'Đã hiểu',
  go_configure: 'Đi cấu hình',
  go_explore: 'Xem thử',
};
