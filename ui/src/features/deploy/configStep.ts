import { invoke } from '../../bridge/ipc';
import { errorText } from '../../bridge/errors';
import { reportEvent, track } from '../analytics/analytics';
import { appActions, useAppStore } from '../app/appStore';
import { t } from '../i18n/store';
import {
  BUILTIN_PLATFORM,
  catalogueDefaultModel,
  endpointFor,
  modelPart,
  providerById,
  sortedProviders,
  type AuthMethod,
  type Provider,
} from '../provider/providerCatalogue';
import {
  checkPort,
  configuredGatewayPort,
  runOnboard,
  updateAdvancedSettings,
  updateDefaultModel,
  verifyApiKey,
  writeProviderConfigDirect,
} from '../provider/providerService';
import { mapVerifyError, parseAdvanced } from '../provider/wizardRules';
import { deployLog as log, secondsSince as seconds, userLog } from './runLog';
import { emptySelection, type ConfigSelection } from './configState';
import { needsKeyCheck, needsSecurityConfirm, portFromInput } from './configRules';
import { getDeployConfig } from '../config/remoteConfig';
import { deployActions, STEP_DONE, useDeployStore } from './deployStore';
import { runHealthStep } from './healthSteps';
import { platformSetupState, runPlatformAutoConfigure } from '../token/platformSetup';

const SOURCE = 'deploy_wizard';
const cfg = () => useDeployStore.getState().config;
const setPort = (gatewayPort: number) => appActions().updateVostrelkConfig({ gatewayPort });
const gatewayPort = () => useAppStore.getState().vostrelkConfig.gatewayPort;

export function selection(): { provider: Provider | null; method: AuthMethod | null } {
  const { providerId, choiceId } = cfg();
  const provider = (providerId && providerById(providerId)) || null;
  const method = provider?.authMethods.find((m) => m.choiceId === choiceId) ?? null;
  return { provider, method };
}

function endpointOf(p: Provider, m: AuthMethod | null): string {
  return m?.baseUrl || endpointFor(p.id, m) || p.defaultEndpoint || '';
}

// Picks a provider with its only method, or leaves the method to the user.
function choose(p: Provider): Partial<ConfigSelection> {
  const only = p.authMethods.length === 1 ? p.authMethods[0] : null;
  return { ...emptySelection(), providerId: p.id, choiceId: only?.choiceId ?? null, endpoint: endpointOf(p, only) };
}

let stepStartedAt = 0;

export async function openConfigStep(): Promise<void> {
  const a = deployActions();
  stepStartedAt = Date.now();
  a.setStep(4, 'running');
  a.set({ statusText: 'deploy.config_waiting' });
  userLog('info', 'deploy.config_waiting_log');
  const platform = sortedProviders().find((p) => p.id === BUILTIN_PLATFORM);
  if (platform) a.setConfig(choose(platform));
  const wanted = await configuredGatewayPort();
  a.setConfig({ portStatus: 'checking' });
  const r = await checkPort(wanted);
  setPort(r.suggested_port);
  a.setConfig({ portStatus: r.available ? 'available' : 'switched' });
}

export function selectProvider(p: Provider): void {
  deployActions().setConfig({ ...choose(p), error: '', errorDetail: '', userChose: true });
  track('ai_config', { action: 'select_provider', provider: p.id, step: 4, source: SOURCE });
}

export function clearProvider(): void {
  deployActions().setConfig({ ...emptySelection(), error: '', errorDetail: '' });
}

export function selectAuth(m: AuthMethod): void {
  const { provider } = selection();
  if (!provider) return;
  deployActions().setConfig({ choiceId: m.choiceId, apiKey: '', extra: {}, endpoint: endpointOf(provider, m) });
  track('ai_config', {
    action: 'select_auth',
    provider: provider.id,
    auth_method: m.choiceId,
    step: 4,
    source: SOURCE,
  });
}

// Each change is stored at once and checked; a taken port is replaced by the suggested one.
let portCheck = 0;
export async function changePort(text: string): Promise<void> {
  const port = portFromInput(text);
  const mine = ++portCheck;
  // Not a port: nothing is stored or checked, and nothing is switched; the field says what a port is.
  if (port === null) {
    deployActions().setConfig({ portStatus: 'invalid' });
    return;
  }
  setPort(port);
  deployActions().setConfig({ portStatus: 'checking' });
  const r = await checkPort(port);
  if (mine !== portCheck) return;
  if (r.available) deployActions().setConfig({ portStatus: 'available' });
  else {
    setPort(r.suggested_port);
    deployActions().setConfig({ portStatus: 'switched' });
  }
}

// The step is ticked only for what was written: a configuration that could not be saved, or a
// port that did not reach the configuration file, leave it marked failed while the run goes on
// (the tool can be configured later from the console).
async function leaveStep(written: boolean): Promise<void> {
  const port = gatewayPort();
  const portSaved = await invoke('update_gateway_port', { port }).then(
    () => true,
    (e) => {
      log(`update_gateway_port: ${errorText(e)}`);
      userLog('warning', 'deploy.config_port_not_saved', { port, error: errorText(e) });
      return false;
    },
  );
  const a = deployActions();
  if (written && portSaved) {
    a.setStep(4, 'success');
    a.raiseOverall(STEP_DONE[4]);
  } else a.setStep(4, 'failed');
}

export async function skipConfig(): Promise<void> {
  reportEvent(49);
  track('ai_config', { action: 'wizard_cancel', source: SOURCE });
  deployActions().setConfig({ error: '', errorDetail: '' });
  appActions().updateVostrelkConfig({ authChoice: 'skip' });
  userLog('info', 'deploy.config_skipped_log');
  log(t('deploy.log_onboard_skip'));
  await leaveStep(true);
  await runHealthStep();
}

async function finish(written: boolean): Promise<void> {
  const a = deployActions();
  if (useAppStore.getState().vostrelkConfig.installDaemon) {
    await invoke('plugin:autostart.enable').catch((e) => log(`autostart: ${errorText(e)}`));
  }
  await leaveStep(written);
  a.setConfig({ busy: false });
  log(t('deploy.run.config_time', { secs: seconds(stepStartedAt) }));
  await runHealthStep();
}

// Returns the shown error when the provider refused the key; nothing is written then.
async function checkKey(p: Provider, m: AuthMethod, endpoint: string, model: string): Promise<boolean> {
  const { apiKey } = cfg();
  if (!needsKeyCheck(m) || !apiKey || !endpoint) return true;
  deployActions().set({ statusText: 'deploy.config_verifying' });
  try {
    await verifyApiKey(endpoint, apiKey, model);
    userLog('success', 'deploy.config_verify_ok');
    return true;
  } catch (e) {
    const { message, detail } = mapVerifyError(errorText(e), t);
    deployActions().setConfig({ error: message, errorDetail: detail ?? '', busy: false });
    appActions().addLog({ level: 'warning', message: `${t('deploy.config_verify_fail')}: ${message}` });
    track('ai_config', { action: 'verify_api', provider: p.id, status: 'verify_fail', step: 4, source: SOURCE });
    deployActions().set({ statusText: 'deploy.config_waiting' });
    return false;
  }
}

async function save(p: Provider, m: AuthMethod, endpoint: string, model: string): Promise<void> {
  const c = cfg();
  const port = gatewayPort();
  deployActions().set({ statusText: 'deploy.config_executing' });
  if (m.directConfig) {
    await writeProviderConfigDirect({
      providerKey: m.provider,
      apiKey: c.apiKey,
      endpoint: c.extra.endpoint ?? '',
      modelId: c.extra.modelName || model,
      port,
    });
  } else {
    await runOnboard({
      authChoice: m.choiceId,
      apiKey: c.apiKey || null,
      baseUrl: endpoint || null,
      modelId: model || null,
      compatibility: p.compatibility ?? null,
      port,
      installDaemon: true,
      vostrelkBin: useDeployStore.getState().vostrelkPath || null,
      cliFlag: m.cliFlag ?? null,
    });
  }
  userLog('success', 'deploy.config_done');
  if (m.provider) {
    const ref = model || catalogueDefaultModel(p.id, m.choiceId);
    const modelId = model || (ref ? modelPart(ref) : '');
    if (modelId) {
      await updateDefaultModel(m.provider, modelId).catch((e) => log(`update_default_model: ${errorText(e)}`));
    }
    const contextWindow = parseAdvanced(c.contextWindow);
    const maxTokens = parseAdvanced(c.maxTokens);
    if (contextWindow !== null || maxTokens !== null) {
      await updateAdvancedSettings(m.provider, contextWindow, maxTokens).catch(() => undefined);
    }
  }
  track('ai_config', { action: 'verify_api', provider: p.id, status: 'success', step: 4, source: SOURCE });
}

// The platform writes its own configuration; confirming only moves on once that has succeeded.
async function submitPlatform(): Promise<void> {
  if (platformSetupState().done) {
    // The platform is the provider the user ends up with, as a verified key would be.
    appActions().updateVostrelkConfig({ authChoice: selection().method?.choiceId ?? BUILTIN_PLATFORM });
    userLog('success', 'deploy.config_done');
    return finish(true);
  }
  deployActions().setConfig({ busy: false });
  deployActions().set({ statusText: 'deploy.config_waiting' });
  if (!platformSetupState().result) await runPlatformAutoConfigure(SOURCE);
}

// The confirm button: on Windows the remote configuration may ask for the security notice first.
export function requestSubmit(): Promise<void> {
  const { showSecurityWarning } = getDeployConfig();
  if (needsSecurityConfirm(useAppStore.getState().platform?.os, showSecurityWarning)) {
    deployActions().setConfig({ securityConfirm: true });
    return Promise.resolve();
  }
  return submitConfig();
}

export function answerSecurityConfirm(accepted: boolean): Promise<void> {
  deployActions().setConfig({ securityConfirm: false });
  return accepted ? submitConfig() : Promise.resolve();
}

export async function submitConfig(): Promise<void> {
  const { provider, method } = selection();
  if (!provider) return skipConfig();
  reportEvent(48);
  track('ai_config', { action: 'verify_api', provider: provider.id, step: 4, source: SOURCE });
  const a = deployActions();
  a.setConfig({ error: '', errorDetail: '', busy: true });
  a.set({ statusText: 'deploy.config_executing' });
  if (provider.id === BUILTIN_PLATFORM) return submitPlatform();
  if (!method) {
    a.setConfig({ busy: false });
    return;
  }
  appActions().updateVostrelkConfig({ authChoice: method.choiceId });
  const c = cfg();
  const model = c.model || c.chosenModel;
  const endpoint = c.endpoint || endpointOf(provider, method);
  if (!(await checkKey(provider, method, endpoint, model))) return;
  let written = true;
  try {
    await save(provider, method, endpoint, model);
  } catch (e) {
    // A failed save does not stop the deployment: the tool can be configured later.
    written = false;
    log(t('deploy.run.config_warning', { error: errorText(e) }));
    userLog('warning', 'deploy.config_skipped_warning', { error: errorText(e) });
    track('ai_config', { action: 'verify_api', provider: provider.id, status: 'fail', step: 4, source: SOURCE });
  }
  await finish(written);
}
