import { appWindow } from '../../bridge/ipc';
import { errorText } from '../../bridge/errors';
import { toast } from '../../shared/toast';
import { reportEvent, track } from '../analytics/analytics';
import { appActions, useAppStore } from '../app/appStore';
import { t } from '../i18n/store';
import { BUILTIN_PLATFORM, platformChatGate } from './chatGate';
import { dash, dashActions, useDashboardStore } from './dashboardStore';
import * as svc from './dashboardService';
import { Ev } from './events';
import { configuredProviderId } from './providerRef';
import { platformWallet } from './platformWallet';

const DISMISSED_KEY = 'fragment_dialog_dismissed';

function sessionFlag(): boolean {
  try {
    return window.sessionStorage.getItem(DISMISSED_KEY) !== null;
  } catch {
    return false;
  }
}
function setSessionFlag(): void {
  try {
    window.sessionStorage.setItem(DISMISSED_KEY, '1');
  } catch {
    // the warning only comes back next time
  }
}

export type FragmentAnswer = 'merge' | 'cancel' | 'continue';
let answerFragment: ((a: FragmentAnswer) => void) | null = null;
export function answerFragmentDialog(a: FragmentAnswer): void {
  dashActions().set({ fragmentDialog: false });
  answerFragment?.(a);
  answerFragment = null;
}
const askFragment = () =>
  new Promise<FragmentAnswer>((resolve) => {
    answerFragment = resolve;
    dashActions().set({ fragmentDialog: true });
  });

function refuseWithModelTab(text: string): false {
  toast.error(text);
  dashActions().set({ tab: 'aimodel' });
  return false;
}

// Each refusal says why and what to do; a window is only opened onto a gateway that can answer.
async function mayOpen(): Promise<boolean> {
  let st: { running: boolean; http_ok: boolean; uptime_seconds?: number | null };
  try {
    st = await svc.gateway.status();
    dashActions().showStatus(st);
  } catch {
    st = { running: false, http_ok: false };
    dashActions().setGateway('stopped');
  }
  if (!st.running) return (void toast.error(t('dashboard.service_not_started_chat')), false);
  if (!st.http_ok) return (void toast.error(t('dashboard.gateway_busy_retry')), false);

  const authed = await svc.isAiAuthConfigured().catch(() => false);
  if (!authed) return refuseWithModelTab(t('dashboard.ai_not_configured'));
  let model = dash().model;
  if (!model) {
    const read = await svc.configuredModel().catch(() => null);
    if (!read || !read.hasAuth) return refuseWithModelTab(t('dashboard.ai_not_configured'));
    model = read;
    dashActions().set({ model });
  }
  if (configuredProviderId(model) !== BUILTIN_PLATFORM) return true;

  const w = platformWallet();
  const gate = platformChatGate({
    ...w,
    isLoggedIn: useAppStore.getState().isLoggedIn,
    fragmentWarningDismissed: sessionFlag(),
  });
  if (gate === 'login_required') return (void toast.error(t('platform.login_required_hint')), false);
  if (gate === 'fragment_warning') {
    reportEvent(Ev.TOKEN_FRAGMENT_WARNING);
    track('token_fragment', { action: 'warning_shown', fragment_quota: w.fragmentQuota });
    const answer = await askFragment();
    if (answer === 'merge') w.openFragmentDialog();
    if (answer !== 'continue') return false;
    setSessionFlag();
    return true;
  }
  if (gate === 'insufficient') return refuseWithModelTab(t('platform.balance_insufficient_chat'));
  return true;
}

export async function launchChat(): Promise<void> {
  if (dash().chatOpening) return;
  dashActions().set({ chatOpening: true });
  reportEvent(Ev.OPEN_CHAT);
  track('feature_open', { feature: 'chat', status: 'click' });
  try {
    if (!(await mayOpen())) return;
    // Without its token the gateway's page cannot sign in; a restart writes a new one.
    let token: string | null = null;
    try {
      token = await svc.gateway.token();
    } catch (e) {
      console.warn(t('dashboard.get_token_failed'), e);
    }
    if (!token) {
      toast.error(t('dashboard.chat_token_missing'));
      return;
    }
    // Where the gateway runs, which is not the configured port while a change waits for a restart.
    const port = dash().runningPort ?? useAppStore.getState().vostrelkConfig.gatewayPort;
    const url = `http://127.0.0.1:${port}/#token=${encodeURIComponent(token)}`;
    try {
      await svc.showChatWindow(url);
      platformWallet().markConversed();
      track('feature_open', { feature: 'chat', status: 'success' });
    } catch (e) {
      appActions().addLog({ level: 'error', message: errorText(e) });
    }
  } finally {
    dashActions().set({ chatOpening: false });
  }
}

// The chat page lives on the gateway: once the gateway is down it shows nothing that works, so
// the window goes and the main window says why. Follows the page's own status checks; no timer.
export function closeChatWhenGatewayStops(): () => void {
  return useDashboardStore.subscribe((s, prev) => {
    if (s.gateway === prev.gateway || (s.gateway !== 'stopped' && s.gateway !== 'taken')) return;
    void svc
      .closeChatWindow()
      .then((closed) => {
        if (!closed) return;
        const text = t('dashboard.chat_closed_gateway_stopped');
        appActions().addLog({ level: 'warning', message: text });
        toast.warning(text);
        void appWindow.show('main').then(() => appWindow.setFocus('main'));
      })
      .catch((e) => appActions().addLog({ level: 'error', message: errorText(e) }));
  });
}

export async function openCliTools(): Promise<void> {
  reportEvent(Ev.OPEN_TERMINAL);
  try {
    await svc.openTerminal();
  } catch (e) {
    toast.failure(errorText(e), (cause) => t('dashboard.open_terminal_failed', { error: cause }));
  }
}

export async function runDoctor(): Promise<void> {
  if (dash().doctorOpening) return;
  dashActions().set({ doctorOpening: true });
  reportEvent(Ev.RUN_DOCTOR);
  track('feature_open', { feature: 'doctor' });
  try {
    await svc.openTerminalWithCommand('vostrelk doctor');
  } catch (e) {
    toast.failure(errorText(e), (cause) => t('dashboard.open_terminal_failed', { error: cause }));
  } finally {
    dashActions().set({ doctorOpening: false });
  }
}
