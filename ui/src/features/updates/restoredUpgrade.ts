// An upgrade cut off by a quit or a kill is undone at the next start; the user hears of it then.
import { create } from 'zustand';
import { appActions } from '../app/appStore';
import { t } from '../i18n/store';
import { updatesApi } from './updatesApi';

const useRestoredStore = create<{ shown: boolean }>(() => ({ shown: false }));

export const useRestoredUpgradeShown = () => useRestoredStore((s) => s.shown);
export const closeRestoredUpgrade = () => useRestoredStore.setState({ shown: false });

export async function tellRestoredUpgrade(): Promise<void> {
  const restored = await updatesApi.takeRestoredUpgrade().catch(() => false);
  if (!restored) return;
  appActions().addLog({ level: 'warning', message: t('cli_upgrade.restored_desc') });
  useRestoredStore.setState({ shown: true });
}
