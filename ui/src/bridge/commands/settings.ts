// Back-end commands called by this feature; the bridge accepts only names listed in one of these files.
export const settingsCommands = [
  'get_app_settings',
  'set_app_setting',
  'plugin:autostart.is_enabled',
  'plugin:autostart.enable',
  'plugin:autostart.disable',
] as const;
