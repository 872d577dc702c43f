import type { TextGroup } from '../types';

export const login: TextGroup = {
  already_logged: 'ログイン済みです',
  base_info_failed: 'ユーザー情報を取得できませんでした：{error}。もう一度ログインしてください',
  callback_expired: 'ログインの有効期限が切れました。もう一度ログインしてください',
  callback_invalid: 'ログイン情報が無効です。もう一度ログインしてください',
  get_url_failed: 'ログイン用のアドレスを取得できませんでした。しばらくしてから再試行してください',
  loading_page: 'ログインページを読み込み中...',
  login_account: 'ログイン',
  login_browser_desc: 'ブラウザでログインページを開きます。完了したらこのアプリに戻ってください',
  login_return_desc: 'ログイン後はアプリに戻ってください。状態は自動で更新されます',
  login_success: 'ログインしました',
  login_success_user: 'ログインしました。ようこそ、{username} さん',
  open_browser_login: 'ブラウザでログイン',
  redirecting: '移動中...',
  scan_desc: 'スマホで QR コードを読み取ってログインしてください',
  scan_login: 'QR コードでログイン',
  sign_in_again: 'もう一度ログイン',
};
