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
  if (!mirrorUrl) throw new Error('无法校验 Node.js 安装包：资源清单未提供校验值，不会运行未经校验的文件');
  const file = mirrorUrl.slice(mirrorUrl.lastIndexOf('/') + 1);
  let list: string;
  try {
    list = await invoke('fetch_cdn_manifest', { url: checksumListUrl(mirrorUrl) });
  } catch (e) {
    throw new Error(`无法校验 Node.js 安装包：校验清单读取失败（${errorText(e)}），不会运行未经校验的文件`, {
      cause: e,
    });
  }
  const digest = checksumFor(String(list ?? ''), file);
  if (!digest)
    throw new Error(`无法校验 Node.js 安装包：镜像的校验清单中没有这个文件（${file}），不会运行未经校验的文件`);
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
    log(`❌ 分层源择优失败: ${errorText(e)}`);
  }
  if (!runGoesOn(run)) return 'failed';
  const { manifest } = useDeployStore.getState();
  const { platform, dependencies, networkTest, deploymentConfig } = useAppStore.getState();
  if (!tier?.node && !networkTest?.cdnReachable) return fail(run, 2, t('deploy.network_both_unreachable')) || 'failed';
  if (!dependencies.node?.meets_requirement && platform) {
    a.set({ statusText: 'deploy.download_node_selected' });
    reportEvent(34);
    const v = manifest?.node?.version;
    if (!v)
      return failWith(run, 2, '❌ 分层部署缺少 manifest.node.version，无法确定要安装的 Node 版本', 36) || 'failed';
    // The tool would not run on it: refused before anything is downloaded, not after.
    if (!nodeVersionAccepted(v))
      return (
        failWith(run, 2, `❌ manifest 指定的 Node.js ${v} 低于本程序要求的最低版本 ${MIN_NODE_MAJOR}，拒绝安装`, 36) ||
        'failed'
      );
    const pkg = manifestPackage(manifest, 'node', platformKey(platform.os, platform.arch));
    const dest = `${deploymentConfig.installPath}/downloads/node-v${v}.${archiveType(platform.os)}`;
    const cdn: NodeSource | null =
      networkTest?.cdnReachable && pkg ? { url: cdnJoin(pkg.url), sha256: pkg.sha256 ?? null, cdn: true } : null;
    // No mirror route answered: the CDN alone.
    const mirror: NodeSource | null = tier?.node
      ? { url: nodeArchiveUrl(tier.node.url, v, platform.os, platform.arch), sha256: pkg?.sha256 ?? null, cdn: false }
      : null;
    const takeSource = (source: NodeSource, reason: string) => {
      // Another source starts from the first byte: nothing of the failed attempt stays on screen.
      a.set({ downloadBar: 0, speedText: '', lastProgressAt: 0 });
      if (!source.cdn) {
        a.set({
          statusText: 'deploy.download_node_selected',
          tracker: { completedBytes: 0, currentFileSize: DEFAULT_SIZE, totalBytes: DEFAULT_SIZE },
        });
        if (reason) log(`${reason}${source.url}`);
        return;
      }
      deployActions().set({ cdnInUse: true });
      const size = pkg?.size || DEFAULT_SIZE;
      a.set({
        statusText: 'deploy.download_node_cdn',
        tracker: { completedBytes: 0, currentFileSize: size, totalBytes: size },
      });
      log(`${reason}${source.url}`);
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
      if (i === 0) takeSource(source, source.cdn ? '高速通道下载 Node.js: ' : '');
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
        log(`Node.js 下载完成（源 ${source.cdn ? 'cdn' : source.url}）: ${r?.path ?? dest}`);
        reportEvent(35);
        break;
      } catch (e) {
        if (!runGoesOn(run)) return 'failed';
        tries.push({ source: source.cdn ? 'deploy.source_cdn' : 'deploy.source_mirror', error: errorText(e) });
        const next = sources[i + 1];
        if (next) {
          takeSource(
            next,
            next.cdn
              ? `镜像下载 Node.js 失败（${errorText(e)}），切换高速通道: `
              : `高速通道下载 Node.js 失败（${errorText(e)}），切换镜像: `,
          );
          continue;
        }
        log(`❌ 分层源 Node.js 下载失败: ${errorText(e)}`);
        return fail(run, 2, t('deploy.failure_node_download'), 36, tries) || 'failed';
      }
    }
  } else {
    log(t('deploy.log_node_installed_skip'));
  }
  log('Vostrelk 将在安装步骤中安装');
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
    const line = '❌ CDN 预置快照安装需要 manifest，但当前未加载，无法切换';
    log(line);
    return line;
  }
  deployActions().set({ cdnInUse: true });
  a.set({
    npmProgress: null,
    snapshotProgress: { stage: 'verifying', extractedBytes: 0, totalBytes: 0, percent: 0, message: '正在准备安装...' },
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
      log(`Vostrelk 通过 CDN 预置快照安装完成 (${seconds(started)}s): ${r.path}`);
      if (isTieredDeployEnabled()) {
        reportEvent(256);
        track('cn_snapshot_install_done', { duration_ms: Date.now() - started });
      }
      return null;
    }
    line = `❌ CDN 预置快照安装失败 (${seconds(started)}s): ${r?.error ?? '未知错误'}`;
  } catch (e) {
    line = `❌ CDN 预置快照安装异常 (${seconds(started)}s): ${errorText(e)}`;
  }
  log(line);
  // The answer only says that it failed; the route's last stage says why.
  const last = useDeployStore.getState().snapshotProgress;
  // Without one, the step names the failure alone: the answer's own advice (use npm) may be what failed.
  const why =
    last?.stage === 'failed' && last.message
      ? last.message.replace(/，回落 npm 升级/, '')
      : `CDN 预置快照安装失败 (${seconds(started)}s)`;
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
      return failWith(run, 3, '❌ 分层部署缺少 manifest.node.version，无法确定要安装的 Node.js 版本', 44);
    }
    const pkg = manifestPackage(manifest, 'node', platformKey(platform.os, platform.arch));
    const archivePath = `${root}/downloads/node-v${v}.${installExtension(pkg?.url, platform.os)}`;
    try {
      const r = await invoke('silent_install_node', { archivePath, installDir: `${root}/tools` });
      if (!runGoesOn(run)) return false;
      if (!r?.success || !r.path) throw new Error(r?.error ?? '未知错误');
      deployActions().set({ nodePath: r.path });
      log(`Node.js 安装成功: ${r.path}`);
      log(`⏱️ [安装] Node.js 解压: ${seconds(started)}s`);
    } catch (e) {
      track('deploy_install', { stage: 'extract', status: 'fail', error: errorText(e) });
      return failWith(run, 3, `Node.js 安装失败 (${seconds(started)}s): ${errorText(e)}`, 44);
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
        log('CDN 预置快照安装失败，改用 npm 安装');
      }
    }
    if (!done) {
      a.set({ statusText: 'deploy.install_vostrelk_via_npm' });
      const w = manifest?.vostrelk_with_deps?.version;
      if (!w)
        return failWith(
          run,
          3,
          '❌ 分层部署缺少 manifest.vostrelk_with_deps.version，无法确定要安装的 Vostrelk 版本',
          44,
        );
      if (!tier?.npm) return failWith(run, 3, '❌ 缺少 npm 择优结果，无法通过 npm 安装 Vostrelk', 44);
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
        if (!r?.success || !r.path) throw new Error(r?.error ?? '未知错误');
        deployActions().set({ vostrelkPath: r.path });
        log(`Vostrelk 通过 npm 安装完成: ${r.path}`);
        log(`⏱️ [安装] Vostrelk (npm): ${seconds(started)}s`);
      } catch (e) {
        if (!runGoesOn(run)) return false;
        const cancelled = errorText(e).includes('cancelled');
        tries.push({ source: 'deploy.source_npm', error: errorText(e) });
        if (cdnReachable && tries.length === 1) {
          log(`Vostrelk npm 安装${cancelled ? '已取消' : '失败'}，改用 CDN 预置快照`);
          const why = await installFromSnapshot(root, started);
          if (why !== null) {
            tries.push({ source: 'deploy.source_snapshot', error: why });
            return fail(run, 3, t('deploy.failure_vostrelk_install'), undefined, tries);
          }
          if (!runGoesOn(run)) return false;
        } else {
          track('deploy_install', { stage: 'npm', status: cancelled ? 'cancelled' : 'fail', error: errorText(e) });
          log(`❌ Vostrelk npm 安装${cancelled ? '已取消' : '失败'} (${seconds(started)}s): ${errorText(e)}`);
          return fail(run, 3, t('deploy.failure_vostrelk_install'), 44, tries);
        }
      }
    }
  }

  if (useDeployStore.getState().nodePath) {
    const dir = useDeployStore.getState().nodePath.replace(/[\\/][^\\/]*$/, '');
    await invoke('ensure_path_env', { dir }).catch((e) => log(`PATH 自动设置跳过: ${errorText(e)}`));
  }
  a.set({ statusText: 'deploy.install_verifying' });
  await delay(500);
  if (!runGoesOn(run)) return false;
  await invoke('save_install_path', { installPath: root }).catch((e) => log(`保存安装路径失败: ${errorText(e)}`));
  if (!runGoesOn(run)) return false;
  a.setStep(3, 'success');
  a.raiseOverall(STEP_DONE[3]);
  userLog('success', 'deploy.install_done');
  reportEvent(43);
  track('deploy_install', { stage: 'extract', status: 'done' });
  return true;
}
