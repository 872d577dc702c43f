import type { TextGroup } from '../types';

export const config: TextGroup = {
  api_address: 'Địa chỉ API',
  db_address: 'Địa chỉ cơ sở dữ liệu',
  db_name: 'Tên cơ sở dữ liệu',
  install_path: 'Đường dẫn cài đặt',
  network_config: 'Cấu hình mạng',
  open_dir_failed: 'Mở thư mục thất bại: {error}',
  open_in_explorer: 'Mở trong trình quản lý tệp',
  reset_default: 'Khôi phục mặc định',
  reset_log: 'Đã khôi phục cấu hình về giá trị mặc định',
  save_config: 'Lưu cấu hình',
  save_failed: 'Lưu cấu hình thất bại: {error}',
  saved_log: 'Đã lưu cấu hình',
  saved_success: 'Đã lưu cấu hình!',
  section_basic: 'Cấu hình cơ bản',
  section_database: 'Cấu hình cơ sở dữ liệu',
  service_port: 'Cổng dịch vụ',
  subtitle: 'Quản lý tham số chạy và cấu hình hệ thống của Vostrelk',
  title: 'Quản lý cấu hình',
  work_directory: 'Thư mục làm việc của Vostrelk',
};
