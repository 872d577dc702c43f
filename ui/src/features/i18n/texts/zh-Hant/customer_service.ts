// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const customerService = {
  copy_failed: '複製失敗，請手動記下號碼',
  off_hours_note: '非服務時間請留言，我們會盡快回復。',
  qq: 'QQ 客服',
  qq_copied: 'QQ 號已複製，開啟 QQ 新增好友即可諮詢',
  qq_number: 'QQ 號',
  qq_online: '工作時間內線上，通常幾分鐘內回覆',
  service_hours: '服務時間：工作日 {weekday}，週末 {weekend}',
  title: '聯絡客服',
  wechat: '微信客服',
  wechat_dialog: '微信掃碼聯絡客服',
  wechat_instruction: '開啟微信“掃一掃”，掃描上方QR 碼新增客服',
  wechat_note: '也可搜尋微信號 {wechat} 新增',
  wechat_qr_alt: '微信客服QR 碼',
} satisfies TextGroup;
