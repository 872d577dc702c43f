import { BUILTIN_PLATFORM, catalogueDefaultModel, endpointFor, modelPart } from './providerCatalogue';
import type { AuthMethod, CatalogueModel, Provider } from './providerCatalogue';

import type { TFunction as T } from '../i18n/store';

const BROWSER = ['oauth', 'oauth-cn', 'device'];
const LOCAL_LOGIN = ['cli', 'entra-id'];
const HTTP_TEXTS = new Set(['400', '401', '402', '403', '404', '422', '429', '500', '502', '503', '529']);

export interface Classification {
  platform: boolean;
  browser: boolean;
  localLogin: boolean;
  direct: boolean;
  interactive: boolean;
  keyForm: boolean;
  endpointForm: boolean;
}

export function classify(p: Provider | null, m: AuthMethod | null): Classification {
  const platform = p?.id === BUILTIN_PLATFORM;
  const method = m?.method ?? '';
  const browser = BROWSER.includes(method);
  const localLogin = LOCAL_LOGIN.includes(method);
  const direct = !!m?.directConfig;
  const interactive = !!m?.interactiveOnly && !direct;
  return {
    platform,
    browser,
    localLogin,
    direct,
    interactive,
    keyForm: !platform && !browser && !localLogin && !interactive,
    endpointForm:
      !interactive &&
      (p?.category === 'selfhosted' || p?.category === 'custom' || method === 'custom' || method === 'local'),
  };
}

export const onboardCommand = (m: AuthMethod) => `vostrelk onboard --auth-choice ${m.choiceId}`;

export interface VerifyError {
  message: string;
  detail?: string;
}

// The key check answers "HTTP <code>: <body>" or "NETWORK: <reason>"; anything else is shown as it came.
export function mapVerifyError(error: string, t: T): VerifyError {
  const http = /^HTTP\s+(\d{3}):\s*([\s\S]*)$/.exec(error);
  if (http) {
    const [, code, rest] = http;
    const message = HTTP_TEXTS.has(code) ? t(`wizard.http_${code}`) : t('wizard.http_unknown', { code });
    const detail = rest.trim();
    return detail ? { message, detail } : { message };
  }
  if (error.startsWith('NETWORK: ')) {
    return { message: t('wizard.verify_err_network'), detail: error.slice('NETWORK: '.length) };
  }
  return { message: error.length > 200 ? `${error.slice(0, 200)}…` : error };
}

export interface Groups {
  recommended: Provider[];
  cloud: Provider[];
  selfhosted: Provider[];
}

// Matches the translated name or the id (and, for the wizard's picker, the translated hint).
export function filterProviders(list: Provider[], search: string, t: T, withHint = false): Provider[] {
  const q = search.trim().toLowerCase();
  if (!q) return list;
  return list.filter(
    (p) =>
      t(p.nameKey).toLowerCase().includes(q) ||
      p.id.toLowerCase().includes(q) ||
      (withHint && t(p.hint).toLowerCase().includes(q)),
  );
}

export function groupProviders(list: Provider[]): Groups {
  return {
    recommended: list.filter((p) => p.recommended),
    cloud: list.filter((p) => p.category === 'cloud' && !p.recommended),
    selfhosted: list.filter((p) => p.category === 'selfhosted' || p.category === 'custom'),
  };
}

export function searchModels(models: CatalogueModel[], q: string): CatalogueModel[] {
  const s = q.trim().toLowerCase();
  if (!s) return models;
  return models.filter((m) => m.id.toLowerCase().includes(s) || m.name.toLowerCase().includes(s));
}

export interface FormValues {
  apiKey: string;
  baseUrl: string;
  model: string;
  extra: Record<string, string>;
}

// Whether the wizard's save button may be pressed (the platform has its own rule).
export function wizardReady(p: Provider | null, m: AuthMethod | null, v: FormValues): boolean {
  if (!p || !m) return false;
  const c = classify(p, m);
  if (c.interactive) return false;
  if (c.browser || c.localLogin || p.category === 'selfhosted') return true;
  if (c.direct && m.extraFields?.length) {
    return v.apiKey !== '' && m.extraFields.every((f) => !f.required || (v.extra[f.key] ?? '').trim() !== '');
  }
  return v.apiKey !== '';
}

// Base URL of the key check: typed, else the method's or the provider's.
export function verifyBaseUrl(p: Provider, m: AuthMethod, typed: string): string {
  return typed || endpointFor(p.id, m) || p.defaultEndpoint || '';
}

// Empty means null: the tool keeps its own default for that value.
export function parseAdvanced(text: string): number | null {
  const s = text.trim();
  if (!s) return null;
  const n = Number.parseInt(s, 10);
  return Number.isFinite(n) ? n : null;
}

// The model to make default after onboarding: the typed one, else the catalogue's for the method.
export function defaultModelAfterSave(p: Provider, m: AuthMethod, typed: string): string | undefined {
  if (typed) return typed;
  const ref = catalogueDefaultModel(p.id, m.choiceId);
  return ref ? modelPart(ref) : undefined;
}

export interface OnboardArgs {
  authChoice: string;
  apiKey: string | null;
  baseUrl: string | null;
  modelId: string | null;
  compatibility: string | null;
  port: number;
  installDaemon: boolean;
  vostrelkBin: string | null;
  cliFlag: string | null;
}

export interface DirectArgs {
  providerKey: string;
  apiKey: string;
  endpoint: string;
  modelId: string;
  port: number;
}

export function directArgs(m: AuthMethod, v: FormValues, port: number): DirectArgs {
  return {
    providerKey: m.provider,
    apiKey: v.apiKey,
    endpoint: (v.extra.endpoint ?? '').trim(),
    modelId: (v.extra.modelName ?? '').trim() || v.model,
    port,
  };
}

// The wizard's onboarding: only endpoint forms pass address, model and dialect.
export function wizardOnboardArgs(p: Provider, m: AuthMethod, v: FormValues, port: number): OnboardArgs {
  const endpoint = classify(p, m).endpointForm;
  return {
    authChoice: m.choiceId,
    apiKey: v.apiKey || null,
    baseUrl: endpoint ? verifyBaseUrl(p, m, v.baseUrl) || null : null,
    modelId: endpoint ? v.model || null : null,
    compatibility: endpoint ? p.compatibility : null,
    port,
    installDaemon: true,
    vostrelkBin: null,
    cliFlag: m.cliFlag ?? null,
  };
}

export const KEY_PLACEHOLDER = `sk-${'x'.repeat(32)}`;
export const ADVANCED_BOUNDS = { contextWindow: [1024, 2_048_000], maxTokens: [1, 2_048_000] } as const;
