import { resetPlatformSetup, savePlatformChoice } from '../token/platformSetup';
import { errorText } from '../../bridge/errors';
import { describeFailure } from '../../shared/failure';
import { reportEvent, track } from '../analytics/analytics';
import { t } from '../i18n/store';
import type { AuthMethod, Provider } from './providerCatalogue';
import {
  configuredGatewayPort,
  getAdvancedSettings,
  runOnboard,
  updateAdvancedSettings,
  updateDefaultModel,
  verifyApiKey,
  writeProviderConfigDirect,
} from './providerService';
import { wizardActions, wizardState, type WizardData } from './providerWizardStore';
import {
  classify,
  defaultModelAfterSave,
  directArgs,
  mapVerifyError,
  parseAdvanced,
  verifyBaseUrl,
  wizardOnboardArgs,
} from './wizardRules';

export interface ProviderConfigRecord {
  provider: Provider;
  authMethod: AuthMethod;
  apiKey: string;
  baseUrl: string;
  modelId: string;
}

export interface OpenOptions {
  preselectedProvider?: Provider;
  preselectedAuthMethod?: AuthMethod;
  prefillCredentials?: { apiKey?: string; baseUrl?: string; modelId?: string };
  source?: 'dashboard' | 'recommendation';
  gatewayPort?: number;
}

const event = (p: Record<string, unknown>) => track('ai_config', { ...p, source: wizardState().source });

export function openWizard(o: OpenOptions): void {
  const provider = o.preselectedProvider ?? null;
  const method =
    o.preselectedAuthMethod ?? (provider && provider.authMethods.length === 1 ? provider.authMethods[0] : null);
  const editing = !!provider && (!!o.prefillCredentials || !!o.preselectedAuthMethod);
  resetPlatformSetup();
  wizardActions().reset({
    provider,
    method,
    step: provider && method ? 3 : provider ? 2 : 1,
    apiKey: o.prefillCredentials?.apiKey ?? '',
    baseUrl: o.prefillCredentials?.baseUrl ?? '',
    model: o.prefillCredentials?.modelId ?? '',
    source: o.source ?? 'dashboard',
    port: o.gatewayPort ?? null,
    editing,
  });
  track('ai_config', { action: 'wizard_open', source: o.source ?? 'dashboard' });
  if (o.gatewayPort === undefined) {
    void configuredGatewayPort().then((port) => wizardActions().set({ port }));
  }
  if (editing && provider && method) {
    void getAdvancedSettings(method.provider || provider.id).then(
      (s) =>
        wizardActions().set({
          contextWindow: s?.contextWindow ? String(s.contextWindow) : '',
          maxTokens: s?.maxTokens ? String(s.maxTokens) : '',
        }),
      () => undefined,
    );
  }
}

// Entering the form starts it afresh for the chosen method.
function enterForm(provider: Provider, method: AuthMethod): void {
  wizardActions().set({
    step: 3,
    provider,
    method,
    apiKey: '',
    model: '',
    extra: {},
    result: null,
    baseUrl: provider.defaultEndpoint ?? '',
  });
}

export function chooseProvider(provider: Provider): void {
  reportEvent(61);
  event({ action: 'select_provider', provider: provider.id, step: 1 });
  if (provider.authMethods.length === 1) enterForm(provider, provider.authMethods[0]);
  else wizardActions().set({ step: 2, provider, method: null });
}

export function chooseMethod(method: AuthMethod): void {
  const { provider } = wizardState();
  if (!provider) return;
  event({ action: 'select_auth', provider: provider.id, auth_method: method.choiceId, step: 2 });
  enterForm(provider, method);
}

export function backFromForm(): void {
  const { provider } = wizardState();
  if (provider && provider.authMethods.length > 1) wizardActions().set({ step: 2, method: null });
  else wizardActions().set({ step: 1, provider: null, method: null });
}

export function cancelWizard(onClose: () => void, done = false): void {
  const s = wizardState();
  event({
    action: done ? 'wizard_done' : 'wizard_cancel',
    provider: s.provider?.id,
    auth_method: s.method?.choiceId,
    step: s.step,
  });
  onClose();
}

async function saveAdvanced(providerKey: string, s: WizardData): Promise<void> {
  const contextWindow = parseAdvanced(s.contextWindow);
  const maxTokens = parseAdvanced(s.maxTokens);
  if (contextWindow === null && maxTokens === null) return;
  await updateAdvancedSettings(providerKey, contextWindow, maxTokens).catch((e) =>
    console.warn('[ProviderWizard] update_model_advanced_settings:', e),
  );
}

export async function saveWizard(onComplete?: (r: ProviderConfigRecord) => void): Promise<void> {
  const s = wizardState();
  const { provider, method } = s;
  if (!provider || !method || s.saving) return;
  const a = wizardActions();
  const c = classify(provider, method);
  const base = { provider: provider.id, auth_method: method.choiceId, step: 3 };
  a.set({ saving: true, phase: 'verifying', result: null });
  try {
    if (c.platform) {
      const modelId = await savePlatformChoice();
      a.set({ result: { success: true, message: t('wizard.save_success') }, step: 4 });
      onComplete?.({ provider, authMethod: method, apiKey: '', baseUrl: provider.defaultEndpoint || '', modelId });
      return;
    }
    if (c.keyForm && s.apiKey) {
      const url = verifyBaseUrl(provider, method, s.baseUrl);
      if (url) {
        try {
          await verifyApiKey(url, s.apiKey, s.model);
        } catch (e) {
          const text = errorText(e);
          event({ action: 'verify_api', ...base, status: 'verify_fail', error: text.slice(0, 200) });
          a.set({ result: { success: false, ...mapVerifyError(text, t), verifyFailed: true }, step: 4 });
          return;
        }
      }
    }
    const port = s.port ?? 18789;
    const values = { apiKey: s.apiKey, baseUrl: s.baseUrl, model: s.model, extra: s.extra };
    try {
      a.set({ phase: 'saving' });
      if (c.direct) {
        await writeProviderConfigDirect(directArgs(method, values, port));
      } else {
        await runOnboard(wizardOnboardArgs(provider, method, values, port));
        const model = method.provider ? defaultModelAfterSave(provider, method, s.model) : undefined;
        if (model) {
          await updateDefaultModel(method.provider, model).catch((e) =>
            console.warn('[ProviderWizard] update_default_model:', e),
          );
        }
      }
      reportEvent(62);
      event({ action: 'verify_api', ...base, status: 'success', ...(c.direct ? {} : { model: s.model }) });
      await saveAdvanced(method.provider || provider.id, s);
      a.set({ result: { success: true, message: t('wizard.save_success') }, step: 4 });
      onComplete?.({
        provider,
        authMethod: method,
        apiKey: s.apiKey,
        baseUrl: s.baseUrl || provider.defaultEndpoint || '',
        modelId: s.model,
      });
    } catch (e) {
      const text = errorText(e);
      event({ action: 'verify_api', ...base, status: 'fail', error: text.slice(0, 200) });
      const why = describeFailure(text);
      a.set({ result: { success: false, message: why.cause, ...(why.detail && { detail: why.detail }) }, step: 4 });
    }
  } finally {
    a.set({ saving: false, phase: 'idle' });
  }
}

// Back to the form with every value kept.
export function retryFromResult(): void {
  wizardActions().set({ step: 3, result: null });
}
