import { appWindow, createWindow, invoke } from '../../bridge/ipc';
import type { ConfiguredModel, GatewayStatus, PlatformInfo, SystemResources } from '../../bridge/types';

// Every gateway command leaves the tool's path to the back end's discovery.
const tool = { vostrelkBin: null };

export const gateway = {
  status: () => invoke<GatewayStatus>('check_gateway_status', tool),
  start: () => invoke<unknown>('start_gateway', { ...tool, silent: true }),
  stop: () => invoke<unknown>('stop_gateway', tool),
  restart: () => invoke<unknown>('restart_gateway', tool),
  updatePort: (port: number) => invoke<unknown>('update_gateway_port', { port }),
  readPort: () => invoke<number>('get_config_gateway_port'),
  token: () => invoke<string | null>('get_gateway_token'),
};

export const isDeployed = () => invoke<boolean>('is_vostrelk_deployed');
export const systemResources = () => invoke<SystemResources>('get_system_resources');
export const toolVersion = () => invoke<string>('get_vostrelk_version');
export const configuredModel = () => invoke<ConfiguredModel | null>('get_configured_model');
export const isAiAuthConfigured = () => invoke<boolean>('is_ai_auth_configured');
export const openTerminal = () => invoke<unknown>('open_terminal');
export const openTerminalWithCommand = (command: string) => invoke<unknown>('open_terminal_with_command', { command });
export const openDirectory = (path: string) => invoke<unknown>('open_directory', { path });

async function joinHome(name: string): Promise<string> {
  const home = await invoke<string>('get_home_dir');
  let sep = '/';
  try {
    if ((await invoke<PlatformInfo>('detect_platform')).os === 'windows') sep = '\\';
  } catch {
    // the separator of the systems we ship on
  }
  return `${home.replace(/[\\/]+$/, '')}${sep}${name}`;
}

export async function getDefaultInstallPath(): Promise<string> {
  try {
    const saved = await invoke<string>('get_install_path');
    if (saved) return saved;
    return await joinHome('revirizirer');
  } catch {
    return '/opt/vostrelk';
  }
}

export async function getVostrelkWorkDir(): Promise<string> {
  try {
    return await joinHome('.vostrelk');
  } catch {
    return '~/.vostrelk';
  }
}

export const CHAT_WINDOW = 'chat-window';

// Closes the chat window when one is open; true when there was one.
export async function closeChatWindow(): Promise<boolean> {
  const labels = (await appWindow.all().catch(() => null)) ?? [];
  if (!labels.includes(CHAT_WINDOW)) return false;
  await appWindow.close(CHAT_WINDOW);
  return true;
}

// The chat page is the gateway's own: it gets a plain window and never our bridge.
export async function showChatWindow(url: string): Promise<'focused' | 'created'> {
  const labels = await appWindow.all().catch(() => [] as string[]);
  if (labels.includes(CHAT_WINDOW)) {
    await appWindow.setFocus(CHAT_WINDOW);
    return 'focused';
  }
  await createWindow({
    label: CHAT_WINDOW,
    url,
    title: 'Vostrelk Chat',
    width: 960,
    height: 720,
    center: true,
    resizable: true,
  });
  return 'created';
}
