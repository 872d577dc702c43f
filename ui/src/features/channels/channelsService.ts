// The channels tab's calls to the back end.
import { invoke } from '../../bridge/ipc';
import { openExternalUrl } from '../frame/frameService';
import { readRemoteConfigCache } from '../config/remoteConfig';
import { readPluginOverrides, type PluginOverrides } from './channelPlans';

export interface ChannelItem {
  id: string;
  name: string;
  enabled: boolean;
  status: string;
  account?: string;
}

// Anything but a list counts as no channels.
export async function listChannels(): Promise<ChannelItem[]> {
  const r = await invoke('list_channels');
  return Array.isArray(r) ? (r as ChannelItem[]) : [];
}

export const removeChannel = (channel: string) => invoke('remove_channel', { channel });
export const channelLogs = (channel: string) => invoke('get_channel_logs', { channel, lines: 100 });
export const addChannel = (channel: string, flags: string[]) => invoke('add_channel', { channel, flags });
export const writeChannelConfig = (channel: string, config: Record<string, unknown>) =>
  invoke('write_channel_config', { channel, config });
export const launchChannelLogin = (channel: string) => invoke('launch_channel_login', { channel });
export const installPlugin = (pkg: string) => invoke('install_channel_plugin', { package: pkg });
export const enablePlugin = (id: string) => invoke('enable_channel_plugin', { id });

export async function toolVersion(): Promise<string | null> {
  try {
    const v = await invoke('get_vostrelk_version', { vostrelkBin: null });
    return typeof v === 'string' ? v : null;
  } catch {
    return null;
  }
}

// A failed listing counts as not installed.
export async function pluginListed(id: string): Promise<boolean> {
  try {
    const r = await invoke('list_plugins');
    const list = r && Array.isArray(r.plugins) ? (r.plugins as { id?: unknown }[]) : [];
    return list.some((p) => p && p.id === id);
  } catch {
    return false;
  }
}

export function pluginOverrides(): PluginOverrides {
  const deploy = readRemoteConfigCache()?.deploy as Record<string, unknown> | undefined;
  return readPluginOverrides(deploy?.plugins);
}

export const openExternal = (url: string) => openExternalUrl(url);
