import { appWindow, createWindow, invoke } from '../../bridge/ipc';

// Every gateway command leaves the tool's path to the back end's discovery.
const tool = { vostrelkBin: null };

export const gateway = {
  status: () => invoke('check_gateway_status', tool),
  start: () => invoke('start_gateway', { ...tool, silent: true }),
  stop: () => invoke('stop_gateway', tool),
  restart: () => invoke('restart_gateway', tool),
  updatePort: (port: number) => invoke('update_gateway_port', { port }),
  readPort: () => invoke('get_config_gateway_port'),
  token: () => invoke('get_gateway_token'),
};

export const isDeployed = () => invoke('is_vostrelk_deployed');
export const systemResources = () => invoke('get_system_resources');
export const toolVersion = () => invoke('get_vostrelk_version');
export const configuredModel = () => invoke('get_configured_model');
export const isAiAuthConfigured = () => invoke('is_ai_auth_configured');
export const openTerminal = () => invoke('open_terminal');
export const openTerminalWithCommand = (command: string) => invoke('open_terminal_with_command', { command });
export const openDirectory = (path: string) => invoke('open_directory', { path });

async function joinHome(name: string): Promise<string> {
  const home = await invoke('get_home_dir');
  let sep = '/';
  try {
    if ((await invoke('detect_platform')).os === 'windows') sep = '\\';
  } catch {
    // the separator of the systems we ship on
  }
  return `${home.replace(/[\\/]+$/, '')}${sep}${name}`;
}

export async function getDefaultInstallPath(): Promise<string> {
  try {
    const saved = await invoke('get_install_path');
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
