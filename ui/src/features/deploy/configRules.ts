import { BUILTIN_PLATFORM, type AuthMethod, type Provider } from '../provider/providerCatalogue';
import { classify } from '../provider/wizardRules';
import type { ConfigState } from './configState';

export const DEFAULT_PORT = 18789;

// The port a field holds: a whole number from 1 to 65535, written as digits; anything else
// (empty, 0, -5, 65536, "abc", 1.5) is no port, and is said so rather than replaced.
export function portFromInput(text: string): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 && n <= 65535 ? n : null;
}

// The key field of step 4: key-based methods, and every method that is no sign-in of its own.
export function showsKeyField(m: AuthMethod | null): boolean {
  if (!m || m.interactiveOnly || m.method === 'platform-auto') return false;
  return m.method === 'api-key' || !['oauth', 'oauth-cn', 'device', 'cli', 'entra-id', 'local'].includes(m.method);
}

// Methods whose key the provider is asked about before anything is written.
export function needsKeyCheck(m: AuthMethod): boolean {
  return (
    m.method === 'api-key' || !['oauth', 'oauth-cn', 'device', 'cli', 'entra-id', 'setup-token'].includes(m.method)
  );
}

// Only Windows shows the security notice, and only when the remote configuration asks for it.
export const needsSecurityConfirm = (os: string | undefined, showSecurityWarning: unknown) =>
  os === 'windows' && showSecurityWarning === true;

export const canSkip = (providers: Provider[]) => !providers.some((p) => p.id === BUILTIN_PLATFORM);

export function showsConfirm(m: AuthMethod | null): boolean {
  return !(m?.interactiveOnly && !m.directConfig);
}

export interface ConfirmContext {
  provider: Provider | null;
  method: AuthMethod | null;
  config: ConfigState;
  platformReady: boolean;
}

export function confirmDisabled({ provider, method, config, platformReady }: ConfirmContext): boolean {
  if (config.busy || !provider || config.portStatus === 'invalid') return true;
  if (provider.id === BUILTIN_PLATFORM) return !platformReady;
  if (provider.authMethods.length > 1 && !method) return true;
  if (method?.directConfig) {
    return (method.extraFields ?? []).some((f) => f.required && !(config.extra[f.key] ?? '').trim());
  }
  return showsKeyField(method) && !config.apiKey.trim();
}

// What the form shows below the pickers for the chosen method.
export function configSections(provider: Provider | null, method: AuthMethod | null) {
  const c = classify(provider, method);
  const platform = provider?.id === BUILTIN_PLATFORM;
  const loginMethod = ['oauth', 'oauth-cn', 'device', 'cli'].includes(method?.method ?? '');
  const endpoint =
    !!provider &&
    (provider.category === 'selfhosted' ||
      provider.category === 'custom' ||
      method?.method === 'custom' ||
      method?.method === 'local');
  return {
    key: showsKeyField(method),
    extra: !!method?.directConfig && !platform,
    terminal: !!method && c.interactive,
    copyCommand: !!method && loginMethod && !method.interactiveOnly,
    endpoint: !!method && endpoint && !c.interactive,
    modelSearch: !!method && !!provider && !platform && !endpoint && !c.interactive,
    platform,
  };
}
