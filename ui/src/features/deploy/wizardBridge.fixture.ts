import { FakeBridge } from '../../test/fakeBridge';

// The back end as the wizard sees it on a machine with Node.js and without the tool.
export const GiB = 1024 ** 3;
export const manifest = {
  node: {
    version: '24.2.0',
    packages: { 'darwin-x64': { url: 'node/node-v24.2.0-darwin-x64.tar.gz', size: 5, sha256: 'ab' } },
  },
  vostrelk_with_deps: {
    version: '2.1.0',
    packages: { 'darwin-x64': { url: 'deps/vostrelk-2.1.0.tar.zst', size: 9, sha256: 'cd' } },
  },
};
const selected = (sourceType: string, url: string, speedKbps: number) => ({
  url,
  eventId: 249,
  sourceType,
  latencyMs: 20,
  speedKbps,
  npmrcWritten: sourceType === 'npm',
  probed: [{ url, reachable: true, latencyMs: 20, speedKbps }],
});
const disks = (free: number) => JSON.stringify([{ mount_point: '/', free_bytes: free, total_bytes: 500 * GiB }]);

export function wizardBridge(free = 100 * GiB) {
  return new FakeBridge({
    get_disk_info: () => disks(free),
    get_home_dir: () => '/Users/a',
    is_vostrelk_deployed: () => false,
    detect_platform: () => ({ os: 'macos', arch: 'x64', os_version: '14' }),
    get_system_resources: () => ({ memory_total_bytes: 16 * GiB }),
    get_union_id_cmd: () => 1111,
    get_app_version: () => '1.5.2',
    fetch_cdn_manifest: () => JSON.stringify(manifest),
    select_best_deploy_source: ({ sourceType }) =>
      sourceType === 'node'
        ? selected('node', 'https://nodejs.org/dist', 900)
        : selected('npm', 'https://registry.npmjs.org', 700),
    test_network_speed: () => ({ reachable: true, speed_kbps: 4000, latency_ms: 30 }),
    check_dependency: ({ name }) =>
      name === 'node'
        ? { installed: true, version: 'v24.2.0', meets_requirement: true, system_available: true }
        : { installed: false, version: null, meets_requirement: false, system_available: false },
  });
}
