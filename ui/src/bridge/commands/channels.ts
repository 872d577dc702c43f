// Back-end commands called by this feature; the bridge accepts only names listed in one of these files.
export const channelsCommands = [
  'add_channel',
  'enable_channel_plugin',
  'get_channel_logs',
  'get_vostrelk_version',
  'install_channel_plugin',
  'launch_channel_login',
  'list_channels',
  'list_plugins',
  'remove_channel',
  'write_channel_config',
] as const;
