import type { TextGroup } from '../types';

export const login: TextGroup = {
  already_logged: '您已登录',
  base_info_failed: '获取用户信息失败：{error}，请重新登录',
  callback_expired: '登录已过期，请重新登录',
  callback_invalid: '登录信息无效，请重新登录',
  get_url_failed: '获取登录地址失败，请稍后重试',
  loading_page: '正在加载登录页面...',
  login_account: '登录账号',
  login_browser_desc: '将在浏览器中打开登录页面，完成后返回本应用',
  login_return_desc: '登录完成后请返回应用，状态会自动更新',
  login_success: '登录成功',
  login_success_user: '登录成功，欢迎 {username}',
  open_browser_login: '在浏览器中登录',
  redirecting: '正在跳转...',
  scan_desc: '请使用手机扫描二维码完成登录',
  scan_login: '扫码登录',
  sign_in_again: '重新登录',
};
