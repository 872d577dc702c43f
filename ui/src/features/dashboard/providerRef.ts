import type { ConfiguredModel } from '../../bridge/types';
import { resolveProviderId } from '../provider/providerCatalogue';

// The catalogue's provider for the tool's configured model (by its provider key, or by the base URL for
// a custom endpoint), else the tool's own provider key.
export function configuredProviderId(m: ConfiguredModel | null | undefined): string | null {
  if (!m?.providerKey) return null;
  return resolveProviderId(m.providerKey, m.baseUrl ?? undefined) ?? m.providerKey;
}
