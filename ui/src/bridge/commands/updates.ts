// Back-end commands called by this feature; the bridge accepts only names listed in one of these files.
export const updatesCommands = [
  'check_cli_update',
  'install_cli_upgrade_tiered',
  'request_upgrade_snapshot_switch',
  'cancel_npm_install',
  'cancel_file_download',
  'check_update_vinfo',
  'compare_versions',
  'get_platform_key',
  'get_temp_dir',
  'download_update',
  'cancel_download',
  'install_update',
  'generate_pcid',
  'take_restored_upgrade',
] as const;
