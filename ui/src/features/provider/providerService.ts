import { invoke, openUrl } from '../../bridge/ipc';
import type { DirectArgs, OnboardArgs } from './wizardRules';

export interface PortCheck {
  available: boolean;
  suggested_port: number;
}

// The configured port when the tool has one, else the default.
export async function configuredGatewayPort(): Promise<number> {
  const p = await invoke('get_config_gateway_port').catch(() => 0);
  return typeof p === 'number' && p > 0 ? p : 18789;
}

// A failing check counts as the port being free.
export async function checkPort(port: number): Promise<PortCheck> {
  return invoke('check_port_available', { port }).catch(() => ({ available: true, suggested_port: port }));
}

export const verifyApiKey = (baseUrl: string, apiKey: string, modelId: string) =>
  invoke('verify_api_key', { baseUrl, apiKey, modelId });

export const runOnboard = (args: OnboardArgs) => invoke('run_onboard', { ...args });

export const writeProviderConfigDirect = (args: DirectArgs) => invoke('write_provider_config_direct', { ...args });

export const updateDefaultModel = (providerKey: string, modelId: string) =>
  invoke('update_default_model', { providerKey, modelId });

export function updateAdvancedSettings(providerKey: string, contextWindow: number | null, maxTokens: number | null) {
  return invoke('update_model_advanced_settings', { providerKey, contextWindow, maxTokens });
}

export interface AdvancedSettings {
  contextWindow?: number | null;
  maxTokens?: number | null;
}
export const getAdvancedSettings = (providerKey: string) => invoke('get_model_advanced_settings', { providerKey });

export const openTerminalWithCommand = (command: string) => invoke('open_terminal_with_command', { command });

export const openLink = (url: string) => openUrl(url).catch(() => undefined);

// Clipboard refusals are not worth a message: the command stays on screen to copy by hand.
export { copyText } from '../../shared/clipboard';
