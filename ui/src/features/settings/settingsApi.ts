import { invoke } from '../../bridge/ipc';

export const settingsApi = {
  read: () => invoke('get_app_settings'),
  set: (key: 'close_to_tray' | 'news_push_enabled', value: boolean) => invoke('set_app_setting', { key, value }),
  autostartEnabled: () => invoke('plugin:autostart.is_enabled'),
  setAutostart: (on: boolean) => invoke(on ? 'plugin:autostart.enable' : 'plugin:autostart.disable'),
};
