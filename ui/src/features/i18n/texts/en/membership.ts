import type { TextGroup } from '../types';

export const membership: TextGroup = {
  purchase_col_amount: 'Left / total',
  purchase_col_date: 'Purchase date',
  purchase_col_expires: 'Expiry date',
  purchase_col_name: 'Package',
  purchase_col_status: 'Status',
  purchase_status_active: 'Active',
  purchase_status_consumed: 'Used up',
  purchase_status_expired: 'Expired',
  purchase_status_expiring: 'Expiring soon',
  purchase_status_nearly_consumed: 'Nearly used up',
  purchase_status_refunded: 'Refunded',
};
