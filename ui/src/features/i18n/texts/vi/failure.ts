import type { TextGroup } from '../types';

export const failure: TextGroup = {
  checksum: 'Tệp không qua được bước kiểm tra, tệp tải về có thể đã bị hỏng',
  config_unreadable: 'Không đọc được tệp cấu hình Gateway',
  connect: 'Không thể kết nối tới máy chủ',
  cut: 'Quá trình tải bị gián đoạn, tệp không đầy đủ',
  disk_full: 'Không đủ dung lượng ổ đĩa',
  http: 'Máy chủ trả về lỗi ({status})',
  not_found: 'Không tìm thấy tệp cần thiết trên máy chủ (404)',
  permission: 'Không có quyền truy cập',
  resolve: 'Không thể phân giải địa chỉ máy chủ',
  still_listening: 'Gateway vẫn đang lắng nghe cổng {port}, dịch vụ chưa dừng',
  timeout: 'Kết nối đã hết thời gian chờ',
  unknown: 'Đã xảy ra lỗi không mong muốn',
  unreadable_reply: 'Không đọc được phản hồi của máy chủ',
};
