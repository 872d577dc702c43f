import { BrandConfig } from '../../shared/brand';
import { ONBOARDING_DOCUMENT } from './catalogue/onboardingDocument';
import { PROVIDER_LIST } from './catalogue/providerList';
import type { AuthMethod, CatalogueModel, DocumentEntry, Provider, ProviderRow } from './catalogue/types';

export type { AuthMethod, CatalogueModel, ExtraField, Provider, ProviderRow } from './catalogue/types';

export const BUILTIN_PLATFORM = 'builtin-platform';
// A development AI gateway on the private network; its base URLs count as the built-in platform.
export const DEV_GATEWAY_HOST = '192.168.1.20:3000';

// The document supplies what the tool itself decides; every display field stays as the list has it.
export function mergeCatalogue(list: ProviderRow[], doc: Record<string, DocumentEntry>): ProviderRow[] {
  return list.map((row) => {
    const entry = doc[row.id];
    if (!entry) return row;
    return {
      ...row,
      authMethods: row.authMethods.map((m) => {
        const d = entry.authMethods[m.choiceId];
        if (!d) return m;
        const out: AuthMethod = { ...m };
        if (d.cliFlag) out.cliFlag = d.cliFlag;
        if (d.optionKey) out.optionKey = d.optionKey;
        if (d.choiceHint) out.choiceHint = d.choiceHint;
        return out;
      }),
    };
  });
}

let merged: ProviderRow[] | null = null;
// Built on first use, after the desktop layer's service addresses were applied.
function rows(): ProviderRow[] {
  if (!merged) {
    const gateway = `${BrandConfig.api.tokenServiceUrl.replace(/\/+$/, '')}/v1`;
    merged = mergeCatalogue(PROVIDER_LIST, ONBOARDING_DOCUMENT).map((r) =>
      r.id === BUILTIN_PLATFORM ? { ...r, defaultEndpoint: gateway } : r,
    );
  }
  return merged;
}

export function sortedProviders(): Provider[] {
  const order = (r: ProviderRow) => r.cnOrder ?? 99;
  // Array.prototype.sort is stable, so equal orders keep the list's order.
  return rows()
    .map((r) => ({ ...r, recommended: !!r.cnRecommended }))
    .sort((a, b) => order(a) - order(b));
}

export function providerById(id: string): Provider | undefined {
  return sortedProviders().find((p) => p.id === id);
}

const HOSTS: [string, string][] = [
  ['zai', 'open.bigmodel.cn'],
  ['qwen', 'dashscope.aliyuncs.com'],
  ['deepseek', 'api.deepseek.com'],
  ['volcengine', 'volces.com'],
  ['openai', 'api.openai.com'],
  ['google', 'generativelanguage.googleapis.com'],
  ['anthropic', 'api.anthropic.com'],
  ['microsoft-foundry', 'models.inference.ai.azure.com'],
  ['openrouter', 'openrouter.ai'],
  ['fireworks', 'api.fireworks.ai'],
  ['mistral', 'api.mistral.ai'],
  ['together', 'api.together.xyz'],
  ['xai', 'api.x.ai'],
  ['venice', 'api.venice.ai'],
  ['minimax', 'api.minimax'],
  ['moonshot', 'api.moonshot.cn'],
  ['nvidia', 'integrate.api.nvidia.com'],
  ['tencent', 'tokenhub.tencentmaas.com'],
  ['ollama', 'localhost:11434'],
  ['vllm', 'localhost:8000'],
  ['sglang', 'localhost:30000'],
  [BUILTIN_PLATFORM, DEV_GATEWAY_HOST],
];

export function providerFromBaseUrl(baseUrl: string): string | undefined {
  return HOSTS.find(([, fragment]) => baseUrl.includes(fragment))?.[0];
}

export function resolveProviderId(providerKey: string, baseUrl?: string): string | undefined {
  if (rows().some((r) => r.id === providerKey)) return providerKey;
  return baseUrl ? providerFromBaseUrl(baseUrl) : undefined;
}

export function defaultAuthMethod(row: ProviderRow): AuthMethod {
  return row.authMethods.find((m) => m.method === 'api-key' || m.method.includes('api-key')) ?? row.authMethods[0];
}

export function endpointFor(providerId: string, method?: AuthMethod | null): string | undefined {
  return method?.baseUrl || rows().find((r) => r.id === providerId)?.defaultEndpoint || undefined;
}

export function catalogueModels(providerId: string): CatalogueModel[] {
  return ONBOARDING_DOCUMENT[providerId]?.models ?? [];
}

export function catalogueDefaultModel(providerId: string, choiceId?: string): string | undefined {
  const entry = ONBOARDING_DOCUMENT[providerId];
  if (!entry) return undefined;
  return (choiceId && entry.authMethods[choiceId]?.defaultModel) || entry.defaultModel;
}

// The tool wants the model without its provider: only the first "/" separates them.
export function modelPart(ref: string): string {
  const i = ref.indexOf('/');
  return i < 0 ? ref : ref.slice(i + 1);
}
