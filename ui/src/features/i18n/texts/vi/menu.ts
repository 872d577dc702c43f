import type { TextGroup } from '../types';

export const menu: TextGroup = {
  about: 'Giới thiệu',
  about_tagline: 'Trợ lý AI cá nhân thực sự làm được việc',
  customer_service: 'Liên hệ hỗ trợ',
  exit: 'Thoát',
  logout: 'Đăng xuất',
  official_website: 'Trang web chính thức',
  redeploy: 'Triển khai lại',
  settings: 'Cài đặt',
  theme_dark: 'Tối',
  theme_light: 'Sáng',
  theme_mode: 'Chủ đề',
  theme_system: 'Theo hệ thống',
  tutorial: 'Hướng dẫn sử dụng',
};
