import type { TextGroup } from '../types';

export const monitor: TextGroup = {
  cpu_usage: 'Mức dùng CPU',
  disk_usage: 'Dung lượng đĩa đã dùng',
  gateway_status: 'Trạng thái Gateway',
  memory_usage: 'Bộ nhớ đã dùng',
  not_running: 'Không chạy',
  realtime_monitor: 'Giám sát thời gian thực',
  running: 'Chạy bình thường',
  running_status: 'Trạng thái chạy',
  status_running: 'Đang chạy',
  status_stopped: 'Đã dừng',
  subtitle: 'Giám sát tài nguyên hệ thống và trạng thái chạy theo thời gian thực',
  title: 'Giám sát hệ thống',
  uptime: 'Thời gian chạy',
};
