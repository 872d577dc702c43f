import type { ConfiguredModel } from '../../bridge/types';
import { t } from '../i18n/store';
import {
  type AuthMethod,
  BUILTIN_PLATFORM,
  defaultAuthMethod,
  type Provider,
  providerById,
  resolveProviderId,
} from '../provider/providerCatalogue';
import type { WizardState } from './dashboardStore';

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

// The built-in platform's model id means nothing to the user until the platform has said what it offers.
export function showsModelId(providerId: string | null, modelId: string | null | undefined, platformModels: number) {
  return !!modelId && (providerId !== BUILTIN_PLATFORM || platformModels > 0);
}

export interface WizardInputs {
  provider?: Provider;
  authMethod?: AuthMethod;
  prefill?: { baseUrl: string; modelId: string };
}

// Editing opens straight on the form of the method in use, filled with what the tool has configured. The
// stored choice lives only as long as the run, so after a restart the provider's usual method stands in.
export function wizardInputs(
  w: Pick<WizardState, 'edit' | 'preselected'>,
  model: ConfiguredModel | null,
  authChoice: string,
): WizardInputs {
  const provider = w.preselected ? providerById(w.preselected) : undefined;
  if (!w.edit || !provider) return { provider };
  const stored = authChoice !== 'skip' ? provider.authMethods.find((m) => m.choiceId === authChoice) : undefined;
  const same = !!model && shownProvider(configuredProviderId(model)).id === provider.id;
  return {
    provider,
    authMethod: stored ?? defaultAuthMethod(provider),
    prefill: same ? { baseUrl: model.baseUrl ?? '', modelId: model.modelId ?? '' } : undefined,
  };
}
