import { BrandConfig } from '../../shared/brand';
import type { Manifest, PackageInfo, SourceEntry } from '../config/remoteConfig';
import { getDeployConfig } from '../config/remoteConfig';

export const SAMPLE_BYTES = 1_048_576;
export const EDITION_FALLBACK_EVENT = 249;
// The maker's CDN host, also when a build points cdnBaseUrl elsewhere.
const BUILTIN_CDN_HOST = 'cdn.rivoxen.example';

export interface Candidate extends SourceEntry {
  sampleUrl?: string;
}
export interface SelectedDeploySource {
  url: string;
  sampleUrl?: string;
  eventId: number;
  sourceType: string;
  latencyMs: number;
  speedKbps: number;
  npmrcWritten: boolean;
  probed: { url: string; reachable: boolean; latencyMs: number; speedKbps: number }[];
}
// Each route on its own: null where no candidate of that route answered.
export interface TierSelection {
  node: SelectedDeploySource | null;
  npm: SelectedDeploySource | null;
}

export function isCdnUrl(url: string): boolean {
  const u = url.toLowerCase();
  const hosts = [new URL(BrandConfig.api.cdnBaseUrl).host, BUILTIN_CDN_HOST].map((h) => h.toLowerCase());
  return hosts.some((h) => u.includes(h));
}

const valid = (list: SourceEntry[] | undefined) =>
  (list ?? [])
    .map((e) => ({ url: typeof e.url === 'string' ? e.url.trim() : '', eventId: e.eventId }))
    .filter((e) => e.url && Number.isInteger(e.eventId) && e.eventId > 0);

export function getDeploySources(): { node: Candidate[]; npm: Candidate[] } {
  const remote = getDeployConfig().sources;
  const pick = (list: SourceEntry[] | undefined, fallback: string) => {
    const v = valid(list);
    return (v.length ? v : [{ url: fallback, eventId: EDITION_FALLBACK_EVENT }]).filter((c) => !isCdnUrl(c.url));
  };
  return {
    node: pick(remote?.node, BrandConfig.deploySources.node),
    npm: pick(remote?.npm, BrandConfig.deploySources.npm),
  };
}

export function platformKey(os: string, arch: string): string {
  return `${os === 'macos' ? 'darwin' : 'win'}-${arch}`;
}
export const archiveType = (os: string) => (os === 'macos' ? 'tar.gz' : 'zip');

export function nodeArchiveUrl(base: string, version: string, os: string, arch: string): string {
  return `${base.replace(/\/+$/, '')}/v${version}/node-v${version}-${os === 'macos' ? 'darwin' : 'win'}-${arch}.${archiveType(os)}`;
}

// The digest a published checksum list ("<sha256>  <file>" per line, SHASUMS256.txt form) gives
// for `file`; null when the list names no such file.
export function checksumFor(list: string, file: string): string | null {
  for (const line of list.split(/\r?\n/)) {
    const m = /^([0-9a-fA-F]{64})\s+\*?(\S+)$/.exec(line.trim());
    if (m && m[2] === file) return m[1].toLowerCase();
  }
  return null;
}

// Where the mirror publishes the checksum list of the version an archive belongs to: beside it.
export const checksumListUrl = (archiveUrl: string) =>
  `${archiveUrl.slice(0, archiveUrl.lastIndexOf('/'))}/SHASUMS256.txt`;

export const cdnJoin = (url: string) => `${BrandConfig.api.cdnBaseUrl}${url.replace(/^\/+/, '')}`;

export function manifestPackage(
  m: Manifest | null,
  component: 'node' | 'vostrelk_with_deps',
  key: string,
): PackageInfo | undefined {
  return m?.[component]?.packages?.[key];
}

export function cdnTestUrl(m: Manifest | null, os: string, arch: string): string {
  const key = platformKey(os, arch);
  const pkg = manifestPackage(m, 'vostrelk_with_deps', key) ?? manifestPackage(m, 'node', key);
  if (pkg) return cdnJoin(pkg.url);
  const v = m?.node?.version || '24.2.0';
  return nodeArchiveUrl(`${BrandConfig.api.cdnBaseUrl}node`, v, os, arch);
}

// The CDN is used only when the mirror is both slow in absolute terms and far behind it.
export function isCdnMuchFaster(mirrorKbps: number, cdnKbps: number): boolean {
  if (mirrorKbps <= 0 || cdnKbps <= 0) return false;
  if (mirrorKbps >= 1843.2) return false;
  return mirrorKbps < cdnKbps / 2;
}

// The oldest Node.js major the tool runs on; a manifest naming an older one is refused.
export const MIN_NODE_MAJOR = 22;
export function nodeVersionAccepted(version: string): boolean {
  const major = Number(/^v*(\d+)(?:\.|$)/.exec(version.trim())?.[1]);
  return Number.isInteger(major) && major >= MIN_NODE_MAJOR;
}
