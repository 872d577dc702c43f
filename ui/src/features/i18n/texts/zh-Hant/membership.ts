// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const membership = {
  purchase_col_amount: '剩餘 / 總額',
  purchase_col_date: '購買日期',
  purchase_col_expires: '到期日期',
  purchase_col_name: '套餐',
  purchase_col_status: '狀態',
  purchase_status_active: '有效',
  purchase_status_consumed: '已耗盡',
  purchase_status_expired: '已過期',
  purchase_status_expiring: '即將到期',
  purchase_status_nearly_consumed: '即將耗盡',
  purchase_status_refunded: '已退款',
} satisfies TextGroup;
