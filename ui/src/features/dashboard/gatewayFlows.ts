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
import { answersAsOurs, DEPLOY_END_POLL, pollUntilRunning, PORT_SAVE_POLL, type StatusReply } from './polling';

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

async function readStatus(): Promise<StatusReply | null> {
  return svc.gateway.status().catch(() => null);
}

function show(st: StatusReply | null): void {
  if (st) dashActions().showStatus(st);
  else dashActions().setGateway('stopped');
}

const statusOrStopped = async () => show(await readStatus());

// Each action of the user's on the gateway (start, stop, restart, a port save) counts here: a
// periodic look that was under way when one began tells of a moment the action has overtaken.
let actionsBegun = 0;
const beginAction = () => void ++actionsBegun;
// While the user's own action runs, the gateway stops and starts because they asked; that action
// tells its own outcome.
const userActing = () => dash().userStopped || dash().pending !== null || dash().savingConfig;

// A gateway seen running that the next look finds stopped or its port taken by another program,
// with no action of the user's in between, ended by itself: the user is told, so the stop is not
// taken for their own.
function noticeUnexpectedStop(before: string): void {
  const s = dash();
  if (before !== 'running' || (s.gateway !== 'stopped' && s.gateway !== 'taken')) return;
  // An upgrade stops the gateway on purpose while it replaces the tool.
  if (['downloading', 'installing'].includes(useCliUpgradeStore.getState().phase)) return;
  const text = t('dashboard.gateway_stopped_unexpectedly');
  log('warning', text);
  toast.warning(text);
  dashActions().set({ gatewayNotice: { text } });
}

// The periodic look never overrides an action the user asked for, nor one begun while it looked.
export async function refreshStatus(): Promise<void> {
  if (deploying() || userActing()) return;
  const before = dash().gateway;
  const begun = actionsBegun;
  const look = await lookAtStatus();
  if (begun !== actionsBegun || userActing() || deploying()) return;
  show(look.status);
  if (look.asked) noticeUnexpectedStop(before);
}

// `asked` when the gateway itself was asked; a tool that is not (or no longer) deployed is only stopped.
async function lookAtStatus(): Promise<{ asked: boolean; status: StatusReply | null }> {
  const deployed = await svc.isDeployed().catch(() => false);
  if (!deployed) return { asked: false, status: null };
  return { asked: true, status: await readStatus() };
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
  beginAction();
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
    toast.error(text, why.detail);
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
  beginAction();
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
    toast.failure(error, (cause) => t('dashboard.save_config_failed', { error: cause }));
    return;
  }
  log('info', t('dashboard.port_updated', { port }));
  a.setGateway('loading');
  a.set({ userStopped: false });
  const { up, last } = await pollUntilRunning(PORT_SAVE_POLL, {
    check: svc.gateway.status,
    wait: delay,
    // Our gateway still answering on the port it had has not moved: that is no restart.
    accept: (st) => answersAsOurs(st) && (st.port ?? port) === port,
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
