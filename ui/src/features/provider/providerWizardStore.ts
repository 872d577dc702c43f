import { create } from 'zustand';
import type { AuthMethod, Provider } from './providerCatalogue';

export type WizardStep = 1 | 2 | 3 | 4;
export interface WizardResult {
  success: boolean;
  message: string;
  detail?: string;
  verifyFailed?: boolean;
}

export interface WizardData {
  step: WizardStep;
  provider: Provider | null;
  method: AuthMethod | null;
  apiKey: string;
  baseUrl: string;
  model: string;
  extra: Record<string, string>;
  contextWindow: string;
  maxTokens: string;
  saving: boolean;
  phase: 'idle' | 'verifying' | 'saving';
  result: WizardResult | null;
  port: number | null;
  source: 'dashboard' | 'recommendation';
  editing: boolean;
}

export function initialWizardData(): WizardData {
  return {
    step: 1,
    provider: null,
    method: null,
    apiKey: '',
    baseUrl: '',
    model: '',
    extra: {},
    contextWindow: '',
    maxTokens: '',
    saving: false,
    phase: 'idle',
    result: null,
    port: null,
    source: 'dashboard',
    editing: false,
  };
}

interface WizardActions {
  set(p: Partial<WizardData>): void;
  reset(p: Partial<WizardData>): void;
}

export const useProviderWizardStore = create<WizardData & { actions: WizardActions }>((set) => ({
  ...initialWizardData(),
  actions: {
    set: (p) => set(p),
    reset: (p) => set({ ...initialWizardData(), ...p }),
  },
}));

export const wizardActions = () => useProviderWizardStore.getState().actions;
export const wizardState = () => useProviderWizardStore.getState();
export const useWizardActions = () => useProviderWizardStore((s) => s.actions);
export const useWizardStep = () => useProviderWizardStore((s) => s.step);
export const useWizardProvider = () => useProviderWizardStore((s) => s.provider);
export const useWizardMethod = () => useProviderWizardStore((s) => s.method);
export const useWizardResult = () => useProviderWizardStore((s) => s.result);
export const useWizardSaving = () => useProviderWizardStore((s) => s.saving);
export const useWizardPhase = () => useProviderWizardStore((s) => s.phase);
export const useWizardForm = () => useProviderWizardStore((s) => s);
