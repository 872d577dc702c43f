import { invoke } from '../../bridge/ipc';
import type { AppSettings } from '../../bridge/types';

export const settingsApi = {
  read: () => invoke<AppSettings>('get_app_settings'),
  set: (key: 'close_to_tray' | 'news_push_enabled', value: boolean) => invoke<null>('set_app_setting', { key, value }),
  autostartEnabled: () => invoke<boolean>('plugin:autostart.is_enabled'),
  setAutostart: (on: boolean) => invoke<null>(on ? 'plugin:autostart.enable' : 'plugin:autostart.disable'),
};
