import { reportEvent, track } from '../analytics/analytics';
import { appActions } from '../app/appStore';
import { fetchRemoteConfig, getAiRecommendations } from '../config/remoteConfig';
import { dash, dashActions, type Recommendation, type WizardSource } from './dashboardStore';
import * as svc from './dashboardService';
import { Ev } from './events';
import { modeSwitch } from './chatGate';
import { configuredProviderId, isCatalogueProvider, shownProvider } from './providerRef';

// The record the provider wizard hands back after a save, as far as the dashboard reads it.
export interface SavedProvider {
  provider?: { id?: string; compatibility?: string } | null;
  authMethod?: { choiceId?: string } | null;
  baseUrl?: string;
  modelId?: string;
}

export async function loadConfiguredModel(): Promise<void> {
  dashActions().set({ modelLoading: true });
  try {
    const m = await svc.configuredModel();
    if (m && (m.hasAuth || (m.providerKey && m.baseUrl))) {
      dashActions().set({ model: m });
      if (!dash().wizard.open) dashActions().patchWizard({ preselected: shownProvider(configuredProviderId(m)).id });
    } else dashActions().set({ model: null });
  } catch {
    // a failed read leaves the tab as it was
  } finally {
    dashActions().set({ modelLoading: false });
  }
}

// Of the remote configuration's recommendations, those the catalogue can open and not already configured.
export function pickRecommendations(list: Recommendation[], configured: string | null): Recommendation[] {
  return list.filter((r) => isCatalogueProvider(r.provider_id) && r.provider_id !== configured);
}

// The remote configuration is refreshed here too: it may not have been fetched yet this run.
export async function refreshRecommendations(): Promise<void> {
  await fetchRemoteConfig();
  dashActions().set({
    recommendations: pickRecommendations(getAiRecommendations(), configuredProviderId(dash().model)),
  });
}

export function openWizard(o: { edit: boolean; preselected?: string | null; source?: WizardSource }): void {
  dashActions().patchWizard({
    open: true,
    edit: o.edit,
    source: o.source ?? 'dashboard',
    ...(o.preselected !== undefined ? { preselected: o.preselected } : {}),
  });
  if (o.source === 'recommendation')
    track('ai_config', { action: 'recommendation_click', provider: o.preselected, source: 'recommendation' });
}

export function closeWizard(): void {
  dashActions().patchWizard({ open: false, edit: false, closedByUser: true });
  void loadConfiguredModel();
}

// A new provider only takes effect after the gateway restarts with it.
export async function providerSaved(saved: SavedProvider): Promise<void> {
  const providerId = saved.provider?.id ?? 'custom';
  const before = configuredProviderId(dash().model);
  reportEvent(Ev.SAVE_AI_MODEL);
  track('ai_config', { action: 'save', provider: providerId, source: 'dashboard' });
  const sw = modeSwitch(before, providerId);
  if (sw) {
    reportEvent(Ev.TOKEN_MODE_SWITCH);
    track('token_mode_switch', sw);
  }
  dashActions().patchWizard({ open: false, edit: false });
  appActions().updateVostrelkConfig({
    authChoice: saved.authMethod?.choiceId ?? 'skip',
    customBaseUrl: saved.baseUrl ?? '',
    customModelId: saved.modelId ?? '',
    customCompatibility: saved.provider?.compatibility ?? 'openai',
  });
  dashActions().set({
    model: { providerKey: providerId, baseUrl: saved.baseUrl ?? '', modelId: saved.modelId ?? '', hasAuth: true },
    userStopped: false,
  });
  dashActions().setGateway('loading');
  try {
    await svc.gateway.restart();
    const st = await svc.gateway.status();
    dashActions().showStatus(st);
  } catch {
    dashActions().setGateway('stopped');
  }
}
