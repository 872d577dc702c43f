import type { TextGroup } from '../types';

export const membership: TextGroup = {
  purchase_col_amount: 'Còn lại / Tổng',
  purchase_col_date: 'Ngày mua',
  purchase_col_expires: 'Ngày hết hạn',
  purchase_col_name: 'Gói',
  purchase_col_status: 'Trạng thái',
  purchase_status_active: 'Còn hiệu lực',
  purchase_status_consumed: 'Đã dùng hết',
  purchase_status_expired: 'Đã hết hạn',
  purchase_status_expiring: 'Sắp hết hạn',
  purchase_status_nearly_consumed: 'Sắp dùng hết',
  purchase_status_refunded: 'Đã hoàn tiền',
};
