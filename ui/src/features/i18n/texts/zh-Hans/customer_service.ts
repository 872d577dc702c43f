import type { TextGroup } from '../types';

export const customerService = {
  copy_failed: '复制失败，请手动记下号码',
  off_hours_note: '非服务时间请留言，我们会尽快回复。',
  qq: 'QQ 客服',
  qq_copied: 'QQ 号已复制，打开 QQ 添加好友即可咨询',
  qq_number: 'QQ 号',
  qq_online: '工作时间内在线，通常几分钟内回复',
  service_hours: '服务时间：工作日 {weekday}，周末 {weekend}',
  title: '联系客服',
  wechat: '微信客服',
  wechat_dialog: '微信扫码联系客服',
  wechat_instruction: '打开微信“扫一扫”，扫描上方二维码添加客服',
  wechat_note: '也可搜索微信号 {wechat} 添加',
  wechat_qr_alt: '微信客服二维码',
} satisfies TextGroup;
