import type { TextGroup } from '../types';

export const login: TextGroup = {
  already_logged: 'Bạn đã đăng nhập',
  base_info_failed: 'Không lấy được thông tin người dùng: {error}, vui lòng đăng nhập lại',
  callback_expired: 'Phiên đăng nhập đã hết hạn, vui lòng đăng nhập lại',
  callback_invalid: 'Thông tin đăng nhập không hợp lệ, vui lòng đăng nhập lại',
  get_url_failed: 'Không lấy được địa chỉ đăng nhập, hãy thử lại sau',
  loading_page: 'Đang tải trang đăng nhập...',
  login_account: 'Đăng nhập tài khoản',
  login_browser_desc: 'Trang đăng nhập sẽ mở trong trình duyệt, xong thì quay lại ứng dụng này',
  login_return_desc: 'Sau khi đăng nhập, hãy quay lại ứng dụng, trạng thái sẽ tự cập nhật',
  login_success: 'Đăng nhập thành công',
  login_success_user: 'Đăng nhập thành công, chào mừng {username}',
  open_browser_login: 'Đăng nhập trong trình duyệt',
  redirecting: 'Đang chuyển hướng...',
  scan_desc: 'Hãy dùng điện thoại quét mã QR để đăng nhập',
  scan_login: 'Đăng nhập bằng mã QR',
  sign_in_again: 'Đăng nhập lại',
};
