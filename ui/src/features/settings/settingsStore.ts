// The settings page's four switches; each moves at once and moves back when it could not be stored,
// and the page then says why.
import { create } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { errorText } from '../../bridge/errors';
import { readText, StorageKeys, writeText } from '../../shared/storage';
import { settingsApi } from './settingsApi';

export interface SettingsData {
  autostart: boolean;
  closeToTray: boolean;
  newsPush: boolean;
  autoUpdate: boolean;
  loaded: boolean;
  // Why the last change could not be stored; empty once a change is stored.
  saveError: string;
}
export type SwitchName = 'autostart' | 'closeToTray' | 'newsPush' | 'autoUpdate';

export const initialSettings = (): SettingsData => ({
  autostart: false,
  closeToTray: false,
  newsPush: true,
  autoUpdate: readText(StorageKeys.autoUpdate) !== '0',
  loaded: false,
  saveError: '',
});

interface SettingsActions {
  load(): Promise<void>;
  toggle(name: SwitchName, value: boolean): Promise<void>;
}

const persist: Record<SwitchName, (v: boolean) => Promise<unknown>> = {
  autostart: (v) => settingsApi.setAutostart(v),
  closeToTray: (v) => settingsApi.set('close_to_tray', v),
  newsPush: (v) => settingsApi.set('news_push_enabled', v),
  autoUpdate: async (v) => writeText(StorageKeys.autoUpdate, v ? '1' : '0'),
};

export const useSettingsStore = create<SettingsData & { actions: SettingsActions }>((set, get) => ({
  ...initialSettings(),
  actions: {
    async load() {
      const [auto, app] = await Promise.allSettled([settingsApi.autostartEnabled(), settingsApi.read()]);
      const next: Partial<SettingsData> = { autoUpdate: readText(StorageKeys.autoUpdate) !== '0', loaded: true };
      if (auto.status === 'fulfilled') next.autostart = auto.value === true;
      // An answer that is not an object (an older back end, a damaged reply) leaves the switches as they are.
      if (app.status === 'fulfilled' && app.value && typeof app.value === 'object') {
        next.closeToTray = app.value.close_to_tray === true;
        next.newsPush = app.value.news_push_enabled !== false;
      }
      set(next);
    },
    async toggle(name, value) {
      const before = get()[name];
      set({ [name]: value });
      try {
        await persist[name](value);
        set({ saveError: '' });
      } catch (e) {
        console.error(`[settings] ${name} 保存失败:`, e);
        set({ [name]: before, saveError: errorText(e) });
      }
    },
  },
}));

export const useSettingsValues = () =>
  useSettingsStore(
    useShallow((s) => ({
      autostart: s.autostart,
      closeToTray: s.closeToTray,
      newsPush: s.newsPush,
      autoUpdate: s.autoUpdate,
      loaded: s.loaded,
      saveError: s.saveError,
    })),
  );
export const useSettingsActions = () => useSettingsStore((s) => s.actions);
