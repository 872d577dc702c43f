// Back-end commands called by this feature; the bridge accepts only names listed in one of these files.
export const tokenCommands = [
  'open_login_window',
  'platform_auto_configure',
  'token_chat',
  'token_check_bridge_health',
  'token_clear_token',
  'token_fetch_user_token',
  'token_get_balance',
  'token_get_models',
  'token_get_purchase_history',
  'token_get_usage',
  'token_has_stored_token',
  'token_merge_fragment',
  'token_refresh_current_token',
  'token_save_token',
  'update_default_model',
] as const;
