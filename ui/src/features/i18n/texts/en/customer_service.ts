import type { TextGroup } from '../types';

export const customerService: TextGroup = {
  copy_failed: 'Could not copy; please note the number down',
  off_hours_note: 'Outside service hours, leave a message and we will reply as soon as we can.',
  qq: 'QQ support',
  qq_copied: 'QQ number copied; add it as a friend in QQ to ask',
  qq_number: 'QQ number',
  qq_online: 'Online during working hours; usually replies within minutes',
  service_hours: 'Service hours: weekdays {weekday}, weekends {weekend}',
  title: 'Contact support',
  wechat: 'WeChat support',
  wechat_dialog: 'Scan with WeChat to contact support',
  wechat_instruction: 'Open “Scan” in WeChat and scan the QR code above to add support',
  wechat_note: 'You can also search for the WeChat ID {wechat} to add it',
  wechat_qr_alt: 'WeChat support QR code',
};
