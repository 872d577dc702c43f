import { readText, StorageKeys } from '../../shared/storage';
import { askInstallerLanguage } from './i18nService';
import { i18nActions, isLoadedLanguage } from './store';

// The installer's language counts only until the user has chosen one.
export async function applyInstallerLanguage(): Promise<void> {
  if (readText(StorageKeys.language)) return;
  const lang = await askInstallerLanguage();
  if (isLoadedLanguage(lang)) await i18nActions().changeLanguage(lang);
}
