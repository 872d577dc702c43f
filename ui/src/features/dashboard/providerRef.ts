import type { ConfiguredModel } from '../../bridge/types';

// The provider id the dashboard shows for the tool's configured model: the tool's own provider key.
export function configuredProviderId(m: ConfiguredModel | null | undefined): string | null {
  return m?.providerKey ? m.providerKey : null;
}
