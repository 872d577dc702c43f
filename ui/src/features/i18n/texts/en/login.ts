import type { TextGroup } from '../types';

export const login: TextGroup = {
  already_logged: 'You are signed in',
  base_info_failed: 'Could not get your account information: {error}; please sign in again',
  callback_expired: 'The sign-in has expired; please sign in again',
  callback_invalid: 'The sign-in information is not valid; please sign in again',
  get_url_failed: 'Could not get the sign-in address; try again later',
  loading_page: 'Loading the sign-in page...',
  login_account: 'Sign in',
  login_browser_desc: 'The sign-in page opens in your browser; come back to this app when you are done',
  login_return_desc: 'After signing in, come back to the app; the status updates by itself',
  login_success: 'Signed in',
  login_success_user: 'Signed in. Welcome, {username}',
  open_browser_login: 'Sign in with the browser',
  redirecting: 'Redirecting...',
  scan_desc: 'Scan the QR code with your phone to sign in',
  scan_login: 'Sign in with QR code',
  sign_in_again: 'Sign in again',
};
