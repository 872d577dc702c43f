import { describeFailure } from '../../shared/failure';
import { errorText } from '../../bridge/errors';
import { delay, describeHolder } from '../../shared/format';
import { toast } from '../../shared/toast';
import { reportEvent, track } from '../analytics/analytics';
import { appActions, type LogLevel, useAppStore } from '../app/appStore';
import { useDeployingStore } from '../frame/deployingStore';
import { t } from '../i18n/store';
import { checkPort } from '../provider/providerService';
import { useCliUpgradeStore } from '../updates/cliUpgradeStore';
import { runAutoStart } from './autoStart';
import { dash, dashActions, type GatewayAction } from './dashboardStore';
import * as svc from './dashboardService';
import { Ev } from './events';
import { answersAsOurs, DEPLOY_END_POLL, pollUntilRunning, PORT_SAVE_POLL } from './polling';

const log = (level: LogLevel, message: string) => appActions().addLog({ level, message });
const deploying = () => useDeployingStore.getState().deploying;

// Loops that outlive a reply check this; leaving the page ends them.
let pageLife = 0;
export const beginPageLife = () => ++pageLife;
export const endPageLife = () => void ++pageLife;
const leftSince = (life: number) => () => life !== pageLife;

export async function loadPaths(): Promise<void> {
  try {
    const [installPath, vostrelkWorkDir] = await Promise.all([svc.getDefaultInstallPath(), svc.getVostrelkWorkDir()]);
    appActions().updateDeploymentConfig({ installPath, vostrelkWorkDir });
  } catch (e) {
    console.error(t('dashboard.get_path_failed'), e);
  }
  try {
    appActions().updateVostrelkConfig({ gatewayPort: await svc.gateway.readPort() });
  } catch (e) {
    console.warn(t('dashboard.read_port_failed'), e);
  }
}

export async function refreshResources(): Promise<void> {
  try {
    dashActions().showResources(await svc.systemResources());
  } catch (e) {
    console.warn(t('dashboard.get_resources_failed'), e);
  }
}

export async function refreshVersion(): Promise<void> {
  let version: string;
  try {
    version = (await svc.toolVersion()) || '-';
  } catch {
    version = t('dashboard.not_installed');
  }
  dashActions().set({ version });
}

async function statusOrStopped(): Promise<void> {
  try {
    dashActions().showStatus(await svc.gateway.status());
  } catch {
    dashActions().setGateway('stopped');
  }
}

// A gateway seen running that the next look finds stopped, with no stop of the user's in between,
// ended by itself: the user is told, so the stop is not taken for their own.
function noticeUnexpectedStop(before: string): void {
  const s = dash();
  if (before !== 'running' || s.gateway !== 'stopped' || s.userStopped || s.pending !== null) return;
  // An upgrade stops the gateway on purpose while it replaces the tool.
  if (['downloading', 'installing'].includes(useCliUpgradeStore.getState().phase)) return;
  const text = t('dashboard.gateway_stopped_unexpectedly');
  log('warning', text);
  toast.warning(text);
  dashActions().set({ gatewayNotice: { text } });
}

// The periodic look never overrides a stop the user asked for.
export async function refreshStatus(): Promise<void> {
  if (deploying() || dash().userStopped) return;
  const before = dash().gateway;
  if (await lookAtStatus()) noticeUnexpectedStop(before);
}

// True when the gateway itself was asked; a tool that is not (or no longer) deployed is only stopped.
async function lookAtStatus(): Promise<boolean> {
  try {
    if (!(await svc.isDeployed())) {
      dashActions().setGateway('stopped');
      return false;
    }
  } catch {
    dashActions().setGateway('stopped');
    return false;
  }
  await statusOrStopped();
  return true;
}

export async function autoStart(): Promise<void> {
  if (deploying() || dash().autoStartDone) return;
  dashActions().set({ autoStartDone: true });
  await runAutoStart({
    start: svc.gateway.start,
    status: svc.gateway.status,
    deploying,
    wait: delay,
    log,
    t,
    update: (p, g, uptime) => {
      dashActions().patchAutoStart(p);
      if (g) dashActions().setGateway(g, uptime);
    },
  });
}

export function retryAutoStart(): Promise<void> {
  dashActions().set({ autoStartDone: false, autoStart: { ...dash().autoStart, failed: false, lastError: null } });
  return autoStart();
}

async function decideStart(): Promise<void> {
  try {
    if (!(await svc.isDeployed())) {
      dashActions().setGateway('stopped');
      dashActions().set({ autoStartDone: true });
      return;
    }
    const st = await svc.gateway.status();
    // Starting onto a port another program holds cannot work; the page says so instead.
    if (st.running || st.port_taken_by) {
      dashActions().showStatus(st);
      dashActions().set({ autoStartDone: true });
      return;
    }
  } catch {
    // an unanswered question is treated like a stopped gateway
  }
  await autoStart();
}

export async function openDashboard(): Promise<void> {
  await loadPaths();
  reportEvent(Ev.ENTER_DASHBOARD);
  track('page_view', { page: 'dashboard' });
  void refreshResources();
  void refreshVersion();
  if (deploying()) {
    dashActions().setGateway('stopped');
    return;
  }
  await Promise.all([refreshStatus(), decideStart()]);
}

export async function afterDeployment(): Promise<void> {
  dashActions().setGateway('loading');
  const { up, last } = await pollUntilRunning(DEPLOY_END_POLL, {
    check: svc.gateway.status,
    wait: delay,
    cancelled: leftSince(pageLife),
  });
  if (up || last?.port_taken_by) dashActions().showStatus(last!);
  else dashActions().setGateway('stopped');
}

const ACTION_EVENT = { start: Ev.GATEWAY_START, stop: Ev.GATEWAY_STOP, restart: Ev.GATEWAY_RESTART };

export async function gatewayAction(action: GatewayAction): Promise<void> {
  const a = dashActions();
  a.set({ pending: action, gatewayNotice: null });
  reportEvent(ACTION_EVENT[action]);
  track('gateway_action', { action });
  try {
    if (action === 'start') {
      a.set({ userStopped: false });
      a.setGateway('loading');
      await svc.gateway.start();
      a.setGateway('running');
      log('success', t('dashboard.gateway_started'));
    } else if (action === 'stop') {
      a.set({ userStopped: true });
      await svc.gateway.stop();
      a.setGateway('stopped');
      log('info', t('dashboard.gateway_stopped'));
    } else {
      a.set({ userStopped: false });
      a.setGateway('loading');
      await svc.gateway.restart();
      await statusOrStopped();
      log('success', t('dashboard.gateway_restarted'));
    }
    track('gateway_action', { action, status: 'success' });
  } catch (e) {
    const error = errorText(e);
    track('gateway_action', { action, status: 'fail', error: error.slice(0, 200) });
    log('error', t('dashboard.service_action_failed', { action: t(`dashboard.action_${action}`), error }));
    // A stop that did not stop leaves the gateway running: the page shows what runs, and says why.
    const why = describeFailure(error);
    const text = t('dashboard.service_action_failed', { action: t(`dashboard.action_${action}`), error: why.cause });
    toast.error(text);
    a.set({ userStopped: false, gatewayNotice: { text, detail: why.detail } });
    await statusOrStopped();
  } finally {
    a.set({ pending: null });
  }
}

const clearNoticeLater = () => setTimeout(() => dashActions().set({ saveNotice: null }), 5000);

// A port another program holds is not saved: like the set-up wizard, the field moves to a free
// one, and the user saves again.
// The notice for a new port another program holds, or null when it may be saved. The field
// moves to the free port the back end suggests, when there is one; the user confirms it.
export async function takenPortNotice(port: number): Promise<string | null> {
  const configured = await svc.gateway.readPort().catch(() => 0);
  if (port === configured) return null;
  const check = await checkPort(port);
  if (check?.available !== false) return null;
  const free = check.suggested_port;
  if (free !== port) appActions().updateVostrelkConfig({ gatewayPort: free });
  return free !== port
    ? t('dashboard.port_taken_switched', { port, suggested: free })
    : t('dashboard.port_taken_choose', { port });
}

async function refuseTakenPort(port: number): Promise<boolean> {
  const notice = await takenPortNotice(port);
  if (notice === null) return false;
  log('warning', notice);
  dashActions().set({ saveNotice: notice });
  return true;
}

// A port change restarts the gateway on the back end's side; we watch our gateway answer there.
export async function savePort(): Promise<void> {
  const a = dashActions();
  const port = useAppStore.getState().vostrelkConfig.gatewayPort;
  reportEvent(Ev.SAVE_CONFIG);
  track('config_save', { section: 'gateway_port' });
  a.set({ savingConfig: true });
  if (await refuseTakenPort(port)) {
    a.set({ savingConfig: false });
    clearNoticeLater();
    return;
  }
  try {
    await svc.gateway.updatePort(port);
  } catch (e) {
    const error = errorText(e);
    log('error', t('dashboard.save_config_failed', { error }));
    a.set({ savingConfig: false });
    toast.error(t('dashboard.save_config_failed', { error }));
    return;
  }
  log('info', t('dashboard.port_updated', { port }));
  a.setGateway('loading');
  a.set({ userStopped: false });
  const { up, last } = await pollUntilRunning(PORT_SAVE_POLL, {
    check: svc.gateway.status,
    wait: delay,
    accept: answersAsOurs,
  });
  if (up) {
    a.showStatus(last!);
    log('success', t('dashboard.gateway_restarted_config'));
    a.set({ saveNotice: t('dashboard.config_saved_gateway_restarted') });
  } else {
    if (last) a.showStatus(last);
    else a.setGateway('stopped');
    const holder = last?.port_taken_by;
    const error = holder
      ? t('dashboard.port_taken_detail', { port, holder: describeHolder(holder) })
      : 'Gateway did not become ready on new port';
    log('warning', t('dashboard.config_saved_warning', { error }));
    a.set({
      saveNotice: holder
        ? t('dashboard.config_saved_port_taken', { port, holder: describeHolder(holder) })
        : t('dashboard.config_saved_restart_manual'),
    });
  }
  a.set({ savingConfig: false });
  clearNoticeLater();
}
