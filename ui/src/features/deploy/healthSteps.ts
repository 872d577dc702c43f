import { invoke, invokeWithTimeout } from '../../bridge/ipc';
import type { GatewayStatus } from '../../bridge/types';
import { errorText } from '../../bridge/errors';
import { delay } from '../../shared/format';
import { answersAsOurs } from '../dashboard/polling';
import { reportEvent, track } from '../analytics/analytics';
import { appActions, useAppStore } from '../app/appStore';
import { t } from '../i18n/store';
import { deployLog as log, secondsSince as seconds, userLog } from './runLog';
import { currentRun, deployActions, runGoesOn, STEP_DONE, useDeployStore } from './deployStore';

async function gatewayStatus(bin: string | null): Promise<GatewayStatus | null> {
  return invokeWithTimeout('check_gateway_status', { vostrelkBin: bin }, 15_000).catch(() => null);
}

export async function runHealthStep(): Promise<void> {
  const a = deployActions();
  const run = currentRun();
  const bin = useDeployStore.getState().vostrelkPath || null;
  const started = Date.now();
  a.setStep(5, 'running');
  a.set({ statusText: 'deploy.health_checking' });
  userLog('info', 'deploy.health_checking_log');
  reportEvent(50);
  track('deploy_health_check', { status: 'start' });

  if (await invoke('is_skip_doctor_fix').catch(() => false)) {
    log(t('deploy.run.doctor_fix_skipped'));
  } else {
    a.set({ statusText: 'deploy.health_doctor_fixing' });
    log(t('deploy.run.doctor_fix_running'));
    const fixStart = Date.now();
    await invokeWithTimeout('run_doctor_fix', {}, 150_000).then(
      () => log(t('deploy.run.doctor_fix_done', { secs: seconds(fixStart) })),
      (e) => log(t('deploy.run.doctor_fix_failed', { secs: seconds(fixStart), error: errorText(e) })),
    );
  }

  const gwStart = Date.now();
  a.set({ statusText: 'deploy.health_gateway_checking' });
  const before = await gatewayStatus(bin);
  if (before?.running) {
    log(t('deploy.health_gateway_running_restarting'));
    a.set({ statusText: 'deploy.health_gateway_restarting' });
    await invokeWithTimeout('restart_gateway', { vostrelkBin: bin }, 45_000).then(
      () => log(t('deploy.health_gateway_restart_ok')),
      (e) => log(t('deploy.health_gateway_restart_fail', { error: errorText(e) })),
    );
  } else {
    log(t('deploy.health_gateway_not_running'));
    a.set({ statusText: 'deploy.health_gateway_starting' });
    await invokeWithTimeout('start_gateway', { vostrelkBin: bin }, 45_000).then(
      () => log(t('deploy.health_gateway_start_ok')),
      (e) => log(t('deploy.health_gateway_start_fail', { error: errorText(e) })),
    );
  }
  const after = await gatewayStatus(bin);
  // The check passes on an answer from our gateway, not on a start command that returned.
  const up = answersAsOurs(after);
  a.set({
    gateway: up
      ? { running: true, port: after?.port ?? 0, checked: true }
      : { running: false, port: 0, checked: true, takenBy: after?.port_taken_by ?? null },
  });
  const gwSeconds = seconds(gwStart);

  const docStart = Date.now();
  a.set({ statusText: 'deploy.health_doctor_running' });
  try {
    const doctor = (await invokeWithTimeout('run_doctor', { vostrelkBin: bin }, 45_000)) ?? [];
    a.set({ doctor });
    log(t('deploy.run.doctor_done', { secs: seconds(docStart), count: doctor.length }));
  } catch (e) {
    log(t('deploy.run.doctor_failed', { secs: seconds(docStart), error: errorText(e) }));
    a.set({
      doctor: [
        {
          check: 'vostrelk doctor',
          status: 'warn',
          message: t('deploy.run.doctor_not_run', { secs: seconds(docStart), error: errorText(e) }),
        },
      ],
    });
  }
  if (useDeployStore.getState().completionStarted || !runGoesOn(run)) return;
  log(t('deploy.run.health_time', { gateway: gwSeconds, doctor: seconds(docStart), secs: seconds(started) }));
  // The tool is installed either way; a gateway that did not come up fails the check, and says so.
  if (up) {
    a.setStep(5, 'success');
    a.raiseOverall(STEP_DONE[5]);
    a.set({ statusText: 'deploy.health_done' });
    userLog('success', 'deploy.health_done');
  } else {
    a.setStep(5, 'failed');
    a.set({ statusText: 'deploy.health_gateway_not_started' });
    log(`❌ ${t('deploy.health_gateway_not_started')}`);
    userLog('warning', 'deploy.health_gateway_not_started');
  }
  reportEvent(51);
  track('deploy_health_check', { status: 'done' });
  await runCompletion();
}

export async function skipHealth(): Promise<void> {
  if (useDeployStore.getState().completionStarted) return;
  const a = deployActions();
  userLog('warning', 'deploy.health_skipped');
  log(t('deploy.health_skipped'));
  // Skipped is not checked: the step is not ticked, though the run goes on to its end.
  a.setStep(5, 'skipped');
  a.raiseOverall(STEP_DONE[5]);
  a.set({ statusText: 'deploy.health_done' });
  track('deploy_health_check', { status: 'skipped' });
  await runCompletion();
}

function osName(os: string | undefined): string {
  const o = (os ?? '').toLowerCase();
  if (o.includes('win')) return 'windows';
  if (o.includes('mac') || o.includes('darwin')) return 'macos';
  if (o.includes('linux')) return 'linux';
  return os || 'unknown';
}

export async function runCompletion(): Promise<void> {
  if (useDeployStore.getState().completionStarted) return;
  const a = deployActions();
  const run = currentRun();
  a.set({ completionStarted: true });
  a.setStep(6, 'running');
  a.set({ statusText: 'deploy.completion_finalizing' });
  userLog('info', 'deploy.completion_finalizing_log');
  await delay(500);
  if (!runGoesOn(run)) return;
  // Health skipped: nothing was found wrong. Checked and not started: the deployment is not all done.
  // The gateway counts as running only where it was asked and answered, never for a skipped check.
  const { gateway } = useDeployStore.getState();
  const notStarted = gateway.checked === true && !gateway.running;
  a.setStep(6, 'success');
  if (!notStarted) a.raiseOverall(STEP_DONE[6]);
  a.set({ runStatus: 'success', statusText: 'deploy.completion_success' });
  appActions().updateSystemStatus({ isRunning: gateway.checked === true && gateway.running });
  if (notStarted) userLog('warning', 'deploy.success_gateway_failed_title');
  else userLog('success', 'deploy.completion_all_done');
  reportEvent(53);
  const { startedAt } = useDeployStore.getState();
  log(t('deploy.run.deploy_time', { secs: seconds(startedAt) }));
  track('deploy_complete', {
    total_duration_ms: Date.now() - startedAt,
    route_used: useAppStore.getState().networkTest?.installStrategy,
  });

  const platform = osName(useAppStore.getState().platform?.os);
  track('cli_tools', { entry: 'deploy_completion', action: 'auto_setup', status: 'start', platform });
  try {
    await invoke('setup_shell_integration', { enable: true });
    reportEvent(115);
    track('cli_tools', { entry: 'deploy_completion', action: 'auto_setup', status: 'success', platform });
    userLog('success', 'deploy.shell_integration_auto');
  } catch (e) {
    reportEvent(118);
    track('cli_tools', {
      entry: 'deploy_completion',
      action: 'auto_setup',
      status: 'fail',
      platform,
      error: errorText(e),
    });
    userLog('warning', 'deploy.shell_integration_error');
    log(`Shell integration failed: ${errorText(e)}`);
  }
}
