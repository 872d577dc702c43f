import type { TextGroup } from '../types';

export const modelAdvanced: TextGroup = {
  context_window: 'Kích thước cửa sổ ngữ cảnh',
  context_window_hint: 'Số Token tối đa mô hình xử lý được một lần (1024 - 2048000)',
  context_window_invalid: 'Cửa sổ ngữ cảnh phải là số nguyên từ 1024 đến 2048000',
  loading: 'Đang đọc cài đặt nâng cao...',
  max_tokens: 'Token đầu ra tối đa',
  max_tokens_exceeds_context: 'Token đầu ra tối đa không được vượt quá kích thước cửa sổ ngữ cảnh',
  max_tokens_hint: 'Số Token tối đa cho một lần trả lời (1 - 2048000)',
  max_tokens_invalid: 'Token đầu ra tối đa phải là số nguyên từ 1 đến 2048000',
  placeholder_empty: 'Để trống để dùng mặc định',
  save: 'Lưu cài đặt nâng cao',
  save_failed: 'Lưu cài đặt nâng cao thất bại: {error}',
  save_success: 'Đã lưu cài đặt nâng cao',
  title: 'Cài đặt nâng cao',
};
