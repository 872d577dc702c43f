import type { ConfiguredModel } from '../../bridge/types';
import { t } from '../i18n/store';
import { type Provider, providerById, resolveProviderId } from '../provider/providerCatalogue';

// The catalogue's provider for the tool's configured model (by its provider key, or by the base URL for
// a custom endpoint), else the tool's own provider key.
export function configuredProviderId(m: ConfiguredModel | null | undefined): string | null {
  if (!m?.providerKey) return null;
  return resolveProviderId(m.providerKey, m.baseUrl ?? undefined) ?? m.providerKey;
}

export const isCatalogueProvider = (id: string): boolean => providerById(id) !== undefined;

// A provider the catalogue does not know is shown as the custom one.
export function shownProvider(id: string | null | undefined): Provider {
  return (id ? providerById(id) : undefined) ?? (providerById('custom') as Provider);
}

// The catalogue's name is a text key for some providers and the literal name for the rest.
export const providerName = (id: string | null | undefined): string => t(shownProvider(id).nameKey);
