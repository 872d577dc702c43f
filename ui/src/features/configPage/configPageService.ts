import { errorText } from '../../bridge/errors';
import { appActions, useAppStore } from '../app/appStore';
import { t } from '../i18n/store';
import { gateway, getDefaultInstallPath, getVostrelkWorkDir, openDirectory } from '../dashboard/dashboardService';
import { DEFAULT_GATEWAY_PORT } from '../dashboard/format';
import { takenPortNotice } from '../dashboard/gatewayFlows';

export async function readPaths(): Promise<void> {
  try {
    const [installPath, vostrelkWorkDir] = await Promise.all([getDefaultInstallPath(), getVostrelkWorkDir()]);
    appActions().updateDeploymentConfig({ installPath, vostrelkWorkDir });
  } catch (e) {
    console.error('获取路径失败', e);
  }
}

export async function loadConfigPage(): Promise<void> {
  await readPaths();
  try {
    appActions().updateVostrelkConfig({ gatewayPort: await gateway.readPort() });
  } catch (e) {
    console.warn('读取端口配置失败', e);
  }
}

export async function openFolder(path: string): Promise<void> {
  try {
    await openDirectory(path);
  } catch (e) {
    appActions().addLog({ level: 'error', message: t('config.open_dir_failed', { error: errorText(e) }) });
  }
}

// Only the port is written; the page does not restart or watch the gateway.
// A port another program holds is not saved here either: the gateway could not start on it.
export async function saveConfig(): Promise<string | null> {
  const taken = await takenPortNotice(useAppStore.getState().vostrelkConfig.gatewayPort);
  if (taken !== null) {
    appActions().addLog({ level: 'warning', message: taken });
    return taken;
  }
  try {
    await gateway.updatePort(useAppStore.getState().vostrelkConfig.gatewayPort);
    appActions().addLog({ level: 'success', message: t('config.saved_log') });
    return t('config.saved_success');
  } catch (e) {
    appActions().addLog({ level: 'error', message: t('config.save_failed', { error: errorText(e) }) });
    return null;
  }
}

export async function resetConfig(): Promise<string> {
  await readPaths();
  appActions().updateVostrelkConfig({ gatewayPort: DEFAULT_GATEWAY_PORT });
  appActions().addLog({ level: 'info', message: t('config.reset_log') });
  return t('config.reset_log');
}
