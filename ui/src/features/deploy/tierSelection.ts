import type { CommandArgs } from '../../bridge/commandMap';
import { invoke } from '../../bridge/ipc';
import type { SpeedTestResult } from '../../bridge/types';
import { errorText } from '../../bridge/errors';
import { reportEvent, track } from '../analytics/analytics';
import { appActions, useAppStore } from '../app/appStore';
import { getManifestUrl } from '../config/remoteConfig';
import { t } from '../i18n/store';
import { deployActions, useDeployStore } from './deployStore';
import {
  cdnJoin,
  cdnTestUrl,
  getDeploySources,
  manifestPackage,
  nodeArchiveUrl,
  platformKey,
  SAMPLE_BYTES,
  type SelectedDeploySource,
  type TierSelection,
} from './sources';

// Whether the CDN answered its speed test.
export async function measureCdn(tier: TierSelection | null): Promise<boolean> {
  const { manifest } = useDeployStore.getState();
  const p = useAppStore.getState().platform ?? { os: 'macos', arch: 'arm64', os_version: '' };
  let cdn: SpeedTestResult = { reachable: false, speed_kbps: 0, latency_ms: 0 };
  try {
    cdn =
      (await invoke('test_network_speed', {
        url: cdnTestUrl(manifest, p.os, p.arch),
        timeoutMs: 25_000,
        sampleBytes: SAMPLE_BYTES,
        fallbackUrls: [await getManifestUrl()],
      })) ?? cdn;
  } catch (e) {
    appActions().addDeployLog(t('deploy.run.cdn_speed_failed', { error: errorText(e) }));
  }
  let cdnNode = 0;
  const nodePkg = manifestPackage(manifest, 'node', platformKey(p.os, p.arch));
  if (nodePkg) {
    try {
      const r = await invoke('test_network_speed', {
        url: cdnJoin(nodePkg.url),
        timeoutMs: 25_000,
        sampleBytes: SAMPLE_BYTES,
      });
      if (r?.reachable) cdnNode = r.speed_kbps;
    } catch (e) {
      appActions().addDeployLog(t('deploy.run.cdn_node_speed_failed', { error: errorText(e) }));
    }
  }
  const nodeKbps = tier?.node?.speedKbps ?? 0;
  const npmKbps = tier?.npm?.speedKbps ?? 0;
  appActions().addDeployLog(t('deploy.run.node_lines', { mirror: nodeKbps.toFixed(0), cdn: cdnNode.toFixed(0) }));
  appActions().addDeployLog(t('deploy.run.npm_lines', { mirror: npmKbps.toFixed(0), cdn: cdn.speed_kbps.toFixed(0) }));
  appActions().setNetworkTest({
    officialReachable: false,
    officialSpeedKbps: 0,
    cdnReachable: cdn.reachable,
    cdnSpeedKbps: cdn.speed_kbps,
    installStrategy: 'none',
    freeBestNodeKbps: nodeKbps,
    freeBestNpmKbps: npmKbps,
    freeBestSpeedKbps: Math.min(nodeKbps, npmKbps),
    cdnNodeSpeedKbps: cdnNode,
  });
  reportEvent(cdn.speed_kbps < 1024 ? 26 : 27);
  reportEvent(22);
  track('deploy_net_check', {
    status: 'done',
    official_speed_kb: 0,
    cdn_speed_kb: cdn.speed_kbps,
    selected_line: 'free',
  });
  return cdn.reachable;
}

// A found selection (one route or both) is kept for the run; a miss of both is tried again by the
// next caller.
export async function selectTierSources(sampleBytes?: number, updateRows = true): Promise<TierSelection | null> {
  const a = deployActions();
  const known = useDeployStore.getState().tier;
  if (known) return known;
  const sources = getDeploySources();
  if (!sources.node.length && !sources.npm.length) {
    appActions().addDeployLog(t('deploy.run.too_few_sources', { node: sources.node.length, npm: sources.npm.length }));
    return null;
  }
  a.set({ statusText: 'deploy.tier_selecting' });
  const { manifest } = useDeployStore.getState();
  const p = useAppStore.getState().platform;
  const v = manifest?.node?.version;
  const w = manifest?.vostrelk_with_deps?.version;
  const nodeCandidates = sources.node.map((c) => ({
    ...c,
    sampleUrl: p && v ? nodeArchiveUrl(c.url, v, p.os, p.arch) : undefined,
  }));
  const npmCandidates = sources.npm.map((c) => ({
    ...c,
    sampleUrl: w ? `${c.url.replace(/\/+$/, '')}/vostrelk/-/vostrelk-${w}.tgz` : undefined,
  }));
  const installPath = useAppStore.getState().deploymentConfig.installPath;

  // Each route is measured on its own: one that no candidate answers (or whose probe fails) is
  // that route's miss only, and the run goes on with whichever route answered.
  const pick = async (
    row: string,
    args: CommandArgs<'select_best_deploy_source'>,
  ): Promise<SelectedDeploySource | null> => {
    if (updateRows) a.setRow(row, 'running', t('deploy.env_route_probing'));
    let r: SelectedDeploySource;
    try {
      r = await invoke('select_best_deploy_source', {
        ...args,
        ...(sampleBytes ? { sampleBytes } : {}),
      });
    } catch (e) {
      appActions().addDeployLog(
        t('deploy.run.route_unreachable', { type: String(args.sourceType), error: errorText(e) }),
      );
      if (updateRows) a.setRow(row, 'fail', t('deploy.env_unreachable'));
      return null;
    }
    if (updateRows) a.setRow(row, 'pass', t('deploy.env_route_done'));
    for (const c of r.probed ?? [])
      appActions().addDeployLog(
        c.reachable
          ? t('deploy.run.probe_result', { url: c.url, latency: c.latencyMs, speed: c.speedKbps.toFixed(0) })
          : t('deploy.run.probe_unreachable', { url: c.url }),
      );
    appActions().addDeployLog(t('deploy.run.route_chosen', { type: String(args.sourceType), url: r.url }));
    return r;
  };
  // One after the other, so that neither measurement shares the line with the other.
  const node = nodeCandidates.length
    ? await pick('route_node', { sourceType: 'node', candidates: nodeCandidates })
    : null;
  const npm = npmCandidates.length
    ? await pick('route_npm', {
        sourceType: 'npm',
        candidates: npmCandidates,
        npmrcPath: `${installPath}/tools/vostrelk/.npmrc`,
      })
    : null;
  for (const r of [node, npm]) {
    if (r && Number.isInteger(r.eventId) && r.eventId > 0) {
      reportEvent(r.eventId);
      track('deploy_source_selected', { source_type: r.sourceType, source_key: r.url, event_id: r.eventId });
    }
  }
  if (!node && !npm) return null;
  const tier = { node, npm };
  a.set({ tier });
  return tier;
}
