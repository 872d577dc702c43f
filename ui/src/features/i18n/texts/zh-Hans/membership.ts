import type { TextGroup } from '../types';

export const membership = {
  purchase_col_amount: '剩余 / 总额',
  purchase_col_date: '购买日期',
  purchase_col_expires: '到期日期',
  purchase_col_name: '套餐',
  purchase_col_status: '状态',
  purchase_status_active: '有效',
  purchase_status_consumed: '已耗尽',
  purchase_status_expired: '已过期',
  purchase_status_expiring: '即将到期',
  purchase_status_nearly_consumed: '即将耗尽',
  purchase_status_refunded: '已退款',
} satisfies TextGroup;
