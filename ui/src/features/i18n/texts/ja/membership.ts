import type { TextGroup } from '../types';

export const membership: TextGroup = {
  purchase_col_amount: '残り / 合計',
  purchase_col_date: '購入日',
  purchase_col_expires: '有効期限',
  purchase_col_name: 'プラン',
  purchase_col_status: '状態',
  purchase_status_active: '有効',
  purchase_status_consumed: '使い切り',
  purchase_status_expired: '期限切れ',
  purchase_status_expiring: 'まもなく期限切れ',
  purchase_status_nearly_consumed: 'まもなく使い切り',
  purchase_status_refunded: '返金済み',
};
