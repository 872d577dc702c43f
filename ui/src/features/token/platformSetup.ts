// The built-in platform's automatic set-up as the deploy wizard's step 4 and the provider wizard run it:
// one run at a time, its result kept until a retry, and the chosen default model.
import { create } from 'zustand';
import { bridgeError } from '../../bridge/errors';
import { invoke } from '../../bridge/ipc';
import { reportEvent, track } from '../analytics/analytics';
import { useAppStore } from '../app/appStore';
import { t } from '../i18n/store';
import { tokenApi } from './tokenApi';
import { configureErrorText, pickRecommendedModel } from './tokenRules';
import { tokenActions, tokenState } from './tokenStore';

export const PLATFORM_KEY = 'builtin-platform';

export interface SetupResult {
  success: boolean;
  error?: string;
  // The failure as the back end gave it, for 详情.
  detail?: string;
  code?: string;
  modelCount?: number;
  defaultModel?: string;
}
interface SetupData {
  running: boolean;
  result: SetupResult | null;
  done: boolean;
  chosenModel: string;
  switching: boolean;
}
const initial = (): SetupData => ({ running: false, result: null, done: false, chosenModel: '', switching: false });
export const usePlatformSetup = create<SetupData>(() => initial());
export const platformSetupState = () => usePlatformSetup.getState();
export const resetPlatformSetup = () => usePlatformSetup.setState(initial());
export const usePlatformRunning = () => usePlatformSetup((s) => s.running);
export const usePlatformResult = () => usePlatformSetup((s) => s.result);
export const usePlatformDone = () => usePlatformSetup((s) => s.done);
export const usePlatformChosenModel = () => usePlatformSetup((s) => s.chosenModel);

const set = (p: Partial<SetupData>) => usePlatformSetup.setState(p);

// The provider wizard's save: the chosen model, else the set-up's default, becomes the platform's.
export async function savePlatformChoice(): Promise<string> {
  const s = usePlatformSetup.getState();
  const model = s.chosenModel || s.result?.defaultModel || '';
  if (model)
    await invoke('update_default_model', { providerKey: PLATFORM_KEY, modelId: model }).catch((e) =>
      console.warn('[ProviderWizard] update_default_model:', e),
    );
  return model;
}

// Whether the set-up should start by itself: signed in, nothing running and no result yet.
export function shouldAutoConfigure(): boolean {
  const a = useAppStore.getState();
  const s = usePlatformSetup.getState();
  return a.isLoggedIn && !!a.memberId && !!a.userToken && !!a.pcid && !s.running && !s.result && !s.done;
}

export async function runPlatformAutoConfigure(source: string): Promise<boolean> {
  const a = useAppStore.getState();
  if (!a.userToken || !a.pcid || usePlatformSetup.getState().running) return false;
  set({ running: true, result: null });
  const balance = (await tokenActions().silentFetchBalance()) ?? tokenState().balance;
  try {
    const r = await tokenApi.autoConfigure(a.userToken, a.pcid, a.memberId || null, a.serverDeviceId || null);
    const listed = Array.isArray(r?.models) ? r.models : [];
    const fallback = r?.default_model ?? '';
    const model = (listed.length && pickRecommendedModel(balance, listed)) || fallback;
    if (model && model !== fallback) {
      await invoke('update_default_model', { providerKey: PLATFORM_KEY, modelId: model }).catch((e) =>
        console.warn('[PlatformSetup] update_default_model', e),
      );
    }
    set({
      result: { success: true, modelCount: r?.model_count, defaultModel: model },
      chosenModel: model,
      done: true,
    });
    track('ai_config', { action: 'platform_auto_configure', status: 'success', model_count: r?.model_count, source });
    await tokenActions().checkToken();
    void tokenActions().fetchModels();
    return true;
  } catch (e) {
    const { raw } = bridgeError(e);
    const { code, text } =
      raw === 'login_required'
        ? {
            code: 'LOGIN_REQUIRED',
            text: t('wizard.platform_error_login_required'),
          }
        : configureErrorText(t, e);
    set({ result: { success: false, error: text, code, ...(code !== 'LOGIN_REQUIRED' && { detail: raw }) } });
    track('ai_config', {
      action: 'platform_auto_configure',
      status: 'fail',
      error_code: code,
      error: raw.slice(0, 200),
      source,
    });
    return false;
  } finally {
    set({ running: false });
  }
}

// The provider wizard writes the choice only when editing; a new set-up writes it on save.
export async function switchPlatformModel(model: string, tag: string, persist = true): Promise<void> {
  const s = usePlatformSetup.getState();
  if (model === s.chosenModel || s.switching) return;
  set({ switching: true });
  try {
    if (persist) await invoke('update_default_model', { providerKey: PLATFORM_KEY, modelId: model });
    reportEvent(165);
    track('token_model', { action: 'switch', from_model: s.chosenModel, to_model: model });
    set({ chosenModel: model });
  } catch (e) {
    console.warn(`[${tag}] switchPlatformModel:`, e);
  } finally {
    set({ switching: false });
  }
}
