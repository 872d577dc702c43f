// Back-end commands called by this feature; the bridge accepts only names listed in one of these files.
export const accountCommands = [
  'generate_pcid',
  'get_cached_pcid',
  'get_base_info',
  'get_client_device_id',
  'open_login_window',
  'clear_login_session',
  'platform_auto_configure',
  'send_event_report',
  'is_ga4_debug_enabled',
  'send_ga4_event',
  'analytics_store_append',
  'analytics_store_read_pending',
  'analytics_store_clear',
  'fetch_popup_config',
] as const;
