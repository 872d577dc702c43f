// Back-end commands called by this feature; the bridge accepts only names listed in one of these files.
export const providerCommands = [
  'check_port_available',
  'get_config_gateway_port',
  'get_model_advanced_settings',
  'open_terminal_with_command',
  'run_onboard',
  'update_default_model',
  'update_model_advanced_settings',
  'verify_api_key',
  'write_provider_config_direct',
] as const;
