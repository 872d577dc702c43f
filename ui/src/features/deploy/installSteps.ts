import { invoke } from '../../bridge/ipc';
import { errorText } from '../../bridge/errors';
import { delay } from '../../shared/format';
import { isTieredDeployEnabled } from '../../shared/brand';
import { reportEvent, track } from '../analytics/analytics';
import { useAppStore } from '../app/appStore';
import { t } from '../i18n/store';
import { deployLog as log, secondsSince as seconds, userLog } from './runLog';
import { currentRun, deployActions, runGoesOn, STEP_DONE, type TriedSource, useDeployStore } from './deployStore';
import { selectTierSources } from './tierSelection';
import {
  archiveType,
  cdnJoin,
  checksumFor,
  checksumListUrl,
  isCdnMuchFaster,
  manifestPackage,
  MIN_NODE_MAJOR,
  nodeArchiveUrl,
  nodeVersionAccepted,
  platformKey,
} from './sources';

const DEFAULT_SIZE = 30_000_000;

// A failure of a run that was cancelled or dropped meanwhile is no longer reported. The cause is
// what the failure dialog says.
function fail(run: number, step: number, cause: string, event?: number, tries?: TriedSource[]): false {
  if (!runGoesOn(run)) return false;
  if (event !== undefined) reportEvent(event);
  deployActions().setStep(step, 'failed');
  deployActions().fail(cause, tries);
  return false;
}

// Logs a failure line and ends the step with it as the cause.
function failWith(run: number, step: number, line: string, event?: number): false {
  log(line);
  return fail(run, step, line.replace(/^❌ /, ''), event);
}

interface NodeSource {
  url: string;
  sha256: string | null;
  cdn: boolean;
}

// The archive is the same file whichever line serves it, and nothing unpacked and run goes
// unchecked: the manifest's digest for it, else the mirror's own checksum list for the version
// (published beside the mirror's archive). Throws the reason when neither names the file.
export async function nodeArchiveDigest(manifestSha: string | null, mirrorUrl: string | null): Promise<string> {
  if (manifestSha) return manifestSha;
  if (!mirrorUrl) throw new Error(t('deploy.run.digest_no_manifest'));
  const file = mirrorUrl.slice(mirrorUrl.lastIndexOf('/') + 1);
  let list: string;
  try {
    list = await invoke('fetch_cdn_manifest', { url: checksumListUrl(mirrorUrl) });
  } catch (e) {
    throw new Error(t('deploy.run.digest_list_failed', { error: errorText(e) }), { cause: e });
  }
  const digest = checksumFor(String(list ?? ''), file);
  if (!digest) throw new Error(t('deploy.run.digest_not_listed', { file }));
  return digest;
}

export async function runDownloadStep(): Promise<'completed' | 'failed'> {
  const a = deployActions();
  const run = currentRun();
  a.setStep(2, 'running');
  userLog('info', 'deploy.download_downloading');
  a.set({ tracker: { completedBytes: 0, currentFileSize: 0, totalBytes: 1 }, downloadBar: 0 });
  let tier;
  try {
    tier = await selectTierSources(undefined, false);
  } catch (e) {
    log(t('deploy.run.tier_failed', { error: errorText(e) }));
  }
  if (!runGoesOn(run)) return 'failed';
  const { manifest } = useDeployStore.getState();
  const { platform, dependencies, networkTest, deploymentConfig } = useAppStore.getState();
  if (!tier?.node && !networkTest?.cdnReachable) return fail(run, 2, t('deploy.network_both_unreachable')) || 'failed';
  if (!dependencies.node?.meets_requirement && platform) {
    a.set({ statusText: 'deploy.download_node_selected' });
    reportEvent(34);
    const v = manifest?.node?.version;
    if (!v) return failWith(run, 2, t('deploy.run.no_node_version'), 36) || 'failed';
    // The tool would not run on it: refused before anything is downloaded, not after.
    if (!nodeVersionAccepted(v))
      return failWith(run, 2, t('deploy.run.node_too_old', { version: v, min: MIN_NODE_MAJOR }), 36) || 'failed';
    const pkg = manifestPackage(manifest, 'node', platformKey(platform.os, platform.arch));
    const dest = `${deploymentConfig.installPath}/downloads/node-v${v}.${archiveType(platform.os)}`;
    const cdn: NodeSource | null =
      networkTest?.cdnReachable && pkg ? { url: cdnJoin(pkg.url), sha256: pkg.sha256 ?? null, cdn: true } : null;
    // No mirror route answered: the CDN alone.
    const mirror: NodeSource | null = tier?.node
      ? { url: nodeArchiveUrl(tier.node.url, v, platform.os, platform.arch), sha256: pkg?.sha256 ?? null, cdn: false }
      : null;
    // The line says why this source is taken; a first mirror needs none.
    const takeSource = (source: NodeSource, line: string | null) => {
      // Another source starts from the first byte: nothing of the failed attempt stays on screen.
      a.set({ downloadBar: 0, speedText: '', lastProgressAt: 0 });
      if (!source.cdn) {
        a.set({
          statusText: 'deploy.download_node_selected',
          tracker: { completedBytes: 0, currentFileSize: DEFAULT_SIZE, totalBytes: DEFAULT_SIZE },
        });
        if (line) log(line);
        return;
      }
      deployActions().set({ cdnInUse: true });
      const size = pkg?.size || DEFAULT_SIZE;
      a.set({
        statusText: 'deploy.download_node_cdn',
        tracker: { completedBytes: 0, currentFileSize: size, totalBytes: size },
      });
      log(line ?? source.url);
      reportEvent(213);
      track('deploy_source_selected', { source_type: 'node', source_key: 'cdn', event_id: 213 });
    };
    // The preferred source first; when it fails (a checksum that does not match, a cut or a silent
    // transfer included) the other one, if there is one.
    const cdnFirst =
      !!cdn && (!mirror || isCdnMuchFaster(networkTest!.freeBestNodeKbps, networkTest!.cdnNodeSpeedKbps));
    const sources = [cdnFirst ? cdn : mirror, cdnFirst ? mirror : cdn].filter((x): x is NodeSource => !!x);
    if (!sources.length) return fail(run, 2, t('deploy.network_both_unreachable')) || 'failed';
    const tries: TriedSource[] = [];
    for (let i = 0; ; i++) {
      const source = sources[i];
      if (i === 0) takeSource(source, source.cdn ? t('deploy.run.node_download_cdn', { url: source.url }) : null);
      await invoke('reset_file_download_cancel').catch(() => undefined);
      try {
        const sha256 = await nodeArchiveDigest(source.sha256, mirror?.url ?? null);
        if (!runGoesOn(run)) return 'failed';
        const r = await invoke('download_to_file', {
          url: source.url,
          destPath: dest,
          sha256,
          step: 2,
        });
        if (!runGoesOn(run)) return 'failed';
        log(t('deploy.run.node_downloaded', { source: source.cdn ? 'cdn' : source.url, path: r?.path ?? dest }));
        reportEvent(35);
        break;
      } catch (e) {
        if (!runGoesOn(run)) return 'failed';
        tries.push({ source: source.cdn ? 'deploy.source_cdn' : 'deploy.source_mirror', error: errorText(e) });
        const next = sources[i + 1];
        if (next) {
          takeSource(
            next,
            t(next.cdn ? 'deploy.run.mirror_failed_to_cdn' : 'deploy.run.cdn_failed_to_mirror', {
              error: errorText(e),
              url: next.url,
            }),
          );
          continue;
        }
        log(t('deploy.run.node_download_failed', { error: errorText(e) }));
        return fail(run, 2, t('deploy.failure_node_download'), 36, tries) || 'failed';
      }
    }
  } else {
    log(t('deploy.log_node_installed_skip'));
  }
  log(t('deploy.run.vostrelk_later'));
  a.setStep(2, 'success');
  a.raiseOverall(STEP_DONE[2]);
  a.set({ statusText: 'deploy.download_done' });
  userLog('success', 'deploy.download_all_done');
  return 'completed';
}

function installExtension(url: string | undefined, os: string): string {
  if (url?.endsWith('.tar.gz') || url?.endsWith('.tgz')) return 'tar.gz';
  if (url?.endsWith('.tar.zst')) return 'tar.zst';
  if (url?.endsWith('.zip')) return 'zip';
  return archiveType(os);
}

// Null when the tool is installed from the snapshot; otherwise why not.
async function installFromSnapshot(root: string, started: number): Promise<string | null> {
  const a = deployActions();
  const { manifest } = useDeployStore.getState();
  if (!manifest) {
    const line = t('deploy.run.snapshot_no_manifest');
    log(line);
    return line;
  }
  deployActions().set({ cdnInUse: true });
  a.set({
    npmProgress: null,
    snapshotProgress: {
      stage: 'verifying',
      extractedBytes: 0,
      totalBytes: 0,
      percent: 0,
      message: t('deploy.run.snapshot_preparing'),
    },
  });
  reportEvent(241);
  track('deploy_source_selected', { source_type: 'vostrelk', source_key: 'cdn_snapshot', event_id: 241 });
  let line: string;
  try {
    const r = await invoke('install_member_deps_snapshot', {
      manifestJson: JSON.stringify(manifest),
      installDir: root,
    });
    if (r?.success && r.path) {
      deployActions().set({ vostrelkPath: r.path });
      log(t('deploy.run.snapshot_done', { secs: seconds(started), path: r.path }));
      if (isTieredDeployEnabled()) {
        reportEvent(256);
        track('cn_snapshot_install_done', { duration_ms: Date.now() - started });
      }
      return null;
    }
    line = t('deploy.run.snapshot_failed', { secs: seconds(started), error: r?.error ?? t('common.unknown_error') });
  } catch (e) {
    line = t('deploy.run.snapshot_threw', { secs: seconds(started), error: errorText(e) });
  }
  log(line);
  // The answer only says that it failed; the route's last stage says why.
  const last = useDeployStore.getState().snapshotProgress;
  // Without one, the step names the failure alone: the answer's own advice (use npm) may be what failed.
  const why =
    last?.stage === 'failed' && last.message
      ? last.message.replace(/，回落 npm 升级/, '')
      : t('deploy.run.snapshot_failed_cause', { secs: seconds(started) });
  // Whatever comes next (npm, or the failure) shows its own progress, not the snapshot's last stage.
  a.set({ snapshotProgress: null });
  return why;
}

export async function runInstallStep(): Promise<boolean> {
  const a = deployActions();
  const run = currentRun();
  const started = Date.now();
  a.setStep(3, 'running');
  a.set({ statusText: 'deploy.install_in_progress', extractBar: 0 });
  userLog('info', 'deploy.install_in_progress_log');
  reportEvent(42);
  track('deploy_install', { stage: 'extract', status: 'start' });
  const { manifest, tier } = useDeployStore.getState();
  const { platform, dependencies, networkTest, deploymentConfig } = useAppStore.getState();
  const root = deploymentConfig.installPath;

  if (!dependencies.node?.meets_requirement && platform) {
    a.set({ statusText: 'deploy.install_node_extracting' });
    const v = manifest?.node?.version;
    if (!v) {
      track('deploy_install', { stage: 'extract', status: 'fail', error: 'missing manifest.node.version' });
      return failWith(run, 3, t('deploy.run.no_node_version_install'), 44);
    }
    const pkg = manifestPackage(manifest, 'node', platformKey(platform.os, platform.arch));
    const archivePath = `${root}/downloads/node-v${v}.${installExtension(pkg?.url, platform.os)}`;
    try {
      const r = await invoke('silent_install_node', { archivePath, installDir: `${root}/tools` });
      if (!runGoesOn(run)) return false;
      if (!r?.success || !r.path) throw new Error(r?.error ?? t('common.unknown_error'));
      deployActions().set({ nodePath: r.path });
      log(t('deploy.run.node_installed', { path: r.path }));
      log(t('deploy.run.node_extract_time', { secs: seconds(started) }));
    } catch (e) {
      track('deploy_install', { stage: 'extract', status: 'fail', error: errorText(e) });
      return failWith(run, 3, t('deploy.run.node_install_failed', { secs: seconds(started), error: errorText(e) }), 44);
    }
  }

  if (dependencies.vostrelk?.installed) {
    log(t('deploy.log_vostrelk_cli_installed_skip'));
  } else {
    let done = false;
    const cdnReachable = !!networkTest?.cdnReachable;
    // Each source is tried once; the failure names every one of them with its own cause.
    const tries: TriedSource[] = [];
    if (
      cdnReachable &&
      manifest?.vostrelk_with_deps &&
      (!tier?.npm || isCdnMuchFaster(networkTest!.freeBestNpmKbps, networkTest!.cdnSpeedKbps))
    ) {
      const why = await installFromSnapshot(root, started);
      done = why === null;
      if (!runGoesOn(run)) return false;
      if (why !== null) {
        tries.push({ source: 'deploy.source_snapshot', error: why });
        log(t('deploy.run.snapshot_failed_to_npm'));
      }
    }
    if (!done) {
      a.set({ statusText: 'deploy.install_vostrelk_via_npm' });
      const w = manifest?.vostrelk_with_deps?.version;
      if (!w) return failWith(run, 3, t('deploy.run.no_vostrelk_version'), 44);
      if (!tier?.npm) return failWith(run, 3, t('deploy.run.no_npm_source'), 44);
      a.set({ npmProgress: { stage: 'resolving', installedCount: 0, currentPackage: null, message: '' } });
      reportEvent(240);
      track('deploy_source_selected', { source_type: 'vostrelk', source_key: 'npm', event_id: 240 });
      await invoke('reset_npm_install_cancel').catch(() => undefined);
      try {
        const r = await invoke('install_vostrelk_via_npm_progress', {
          installDir: `${root}/tools/vostrelk`,
          nodePath: useDeployStore.getState().nodePath,
          version: w,
          registry: tier.npm.url,
        });
        if (!runGoesOn(run)) return false;
        if (!r?.success || !r.path) throw new Error(r?.error ?? t('common.unknown_error'));
        deployActions().set({ vostrelkPath: r.path });
        log(t('deploy.run.npm_done', { path: r.path }));
        log(t('deploy.run.npm_time', { secs: seconds(started) }));
      } catch (e) {
        if (!runGoesOn(run)) return false;
        const cancelled = errorText(e).includes('cancelled');
        tries.push({ source: 'deploy.source_npm', error: errorText(e) });
        if (cdnReachable && tries.length === 1) {
          log(t(cancelled ? 'deploy.run.npm_cancelled_to_snapshot' : 'deploy.run.npm_failed_to_snapshot'));
          const why = await installFromSnapshot(root, started);
          if (why !== null) {
            tries.push({ source: 'deploy.source_snapshot', error: why });
            return fail(run, 3, t('deploy.failure_vostrelk_install'), undefined, tries);
          }
          if (!runGoesOn(run)) return false;
        } else {
          track('deploy_install', { stage: 'npm', status: cancelled ? 'cancelled' : 'fail', error: errorText(e) });
          log(
            t(cancelled ? 'deploy.run.npm_cancelled' : 'deploy.run.npm_failed', {
              secs: seconds(started),
              error: errorText(e),
            }),
          );
          return fail(run, 3, t('deploy.failure_vostrelk_install'), 44, tries);
        }
      }
    }
  }

  if (useDeployStore.getState().nodePath) {
    const dir = useDeployStore.getState().nodePath.replace(/[\\/][^\\/]*$/, '');
    await invoke('ensure_path_env', { dir }).catch((e) => log(t('deploy.run.path_skipped', { error: errorText(e) })));
  }
  a.set({ statusText: 'deploy.install_verifying' });
  await delay(500);
  if (!runGoesOn(run)) return false;
  await invoke('save_install_path', { installPath: root }).catch((e) =>
    log(t('deploy.run.save_path_failed', { error: errorText(e) })),
  );
  if (!runGoesOn(run)) return false;
  a.setStep(3, 'success');
  a.raiseOverall(STEP_DONE[3]);
  userLog('success', 'deploy.install_done');
  reportEvent(43);
  track('deploy_install', { stage: 'extract', status: 'done' });
  return true;
}
