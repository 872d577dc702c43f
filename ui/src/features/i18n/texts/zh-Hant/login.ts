// Generated from the simplified-Chinese table by scripts/texts-zh-hant.mjs; edit the master and
// run npm run texts:zh-hant instead of editing this file.
import type { TextGroup } from '../types';

export const login: TextGroup = {
  already_logged: '您已登入',
  base_info_failed: '獲取使用者資訊失敗：{error}，請重新登入',
  callback_expired: '登入已過期，請重新登入',
  callback_invalid: '登入資訊無效，請重新登入',
  get_url_failed: '獲取登入地址失敗，請稍後重試',
  loading_page: '正在載入登入頁面...',
  login_account: '登入帳號',
  login_browser_desc: '將在瀏覽器中開啟登入頁面，完成後返回本應用',
  login_return_desc: '登入完成後請返回應用，狀態會自動更新',
  login_success: '登入成功',
  login_success_user: '登入成功，歡迎 {username}',
  open_browser_login: '在瀏覽器中登入',
  redirecting: '正在跳轉...',
  scan_desc: '請使用手機掃描QR 碼完成登入',
  scan_login: '掃碼登入',
  sign_in_again: '重新登入',
};
