import { invoke } from '../../bridge/ipc';

export async function sendInstallerLanguage(lang: string): Promise<void> {
  try {
    await invoke('set_installer_language', { lang });
  } catch (e) {
    console.error('[i18n] set_installer_language 失败:', e);
  }
}

export async function askInstallerLanguage(): Promise<string | null> {
  try {
    return await invoke('get_installer_language');
  } catch {
    return null;
  }
}
