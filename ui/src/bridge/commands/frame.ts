// Back-end commands called by this feature; the bridge accepts only names listed in one of these files.
export const frameCommands = [
  'get_app_version',
  'get_home_dir',
  'get_installer_language',
  'set_installer_language',
  'is_devtools_enabled',
  'request_exit',
  'update_tray_menu',
  'get_app_settings',
  'get_union_id_cmd',
  'open_directory',
  'credential_store_read',
  'credential_store_write',
  'credential_store_remove',
] as const;
