import type { TextGroup } from '../types';

export const customerService: TextGroup = {
  copy_failed: 'Sao chép thất bại, vui lòng tự ghi lại số',
  off_hours_note: 'Ngoài giờ phục vụ, vui lòng để lại lời nhắn, chúng tôi sẽ trả lời sớm nhất có thể.',
  qq: 'Hỗ trợ qua QQ',
  qq_copied: 'Đã sao chép số QQ, mở QQ và kết bạn để được tư vấn',
  qq_number: 'Số QQ',
  qq_online: 'Trực tuyến trong giờ làm việc, thường trả lời trong vài phút',
  service_hours: 'Giờ hỗ trợ: ngày thường {weekday}, cuối tuần {weekend}',
  title: 'Liên hệ hỗ trợ',
  wechat: 'Hỗ trợ qua WeChat',
  wechat_dialog: 'Quét mã WeChat để liên hệ hỗ trợ',
  wechat_instruction: 'Mở “Quét” trong WeChat, quét mã QR phía trên để thêm nhân viên hỗ trợ',
  wechat_note: 'Bạn cũng có thể tìm WeChat ID {wechat} để thêm',
  wechat_qr_alt: 'Mã QR hỗ trợ WeChat',
};
