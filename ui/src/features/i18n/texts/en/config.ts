import type { TextGroup } from '../types';

export const config: TextGroup = {
  api_address: 'API address',
  db_address: 'Database address',
  db_name: 'Database name',
  install_path: 'Install path',
  network_config: 'Network settings',
  open_dir_failed: 'Could not open the folder: {error}',
  open_in_explorer: 'Open in file manager',
  reset_default: 'Reset to defaults',
  reset_log: 'Settings reset to their defaults',
  save_config: 'Save settings',
  save_failed: 'Could not save the settings: {error}',
  saved_log: 'Settings saved',
  saved_success: 'Settings saved!',
  section_basic: 'Basic settings',
  section_database: 'Database settings',
  service_port: 'Service port',
  subtitle: 'Manage how Vostrelk runs and its system settings',
  title: 'Settings management',
  work_directory: 'Vostrelk working folder',
};
