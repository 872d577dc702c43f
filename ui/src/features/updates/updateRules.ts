// Rules of the two update dialogs, kept apart from the stores so they can be checked by tables.
import { isCdnMuchFaster } from '../deploy/sources';
import type { TextKey } from '../i18n/store';
import type { CliCheckResult } from './updatesApi';

export interface ComponentUpdate {
  name: 'node' | 'vostrelk' | string;
  current_version: string | null;
  target_version: string;
  download_url: string;
  size: number;
  sha256: string;
}

const KiB = 1024;
const MiB = KiB * 1024;

// Sizes in both dialogs: bytes, then KB and MB with one decimal.
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  if (bytes < KiB) return `${Math.round(bytes)} B`;
  if (bytes < MiB) return `${(bytes / KiB).toFixed(1)} KB`;
  return `${(bytes / MiB).toFixed(1)} MB`;
}

// The tool dialog's speed: nothing while no figure has arrived.
export function formatCliSpeed(kbps: number): string {
  if (!Number.isFinite(kbps) || kbps <= 0) return '';
  if (kbps >= 1024) return `${(kbps / 1024).toFixed(1)} MB/s`;
  return `${Math.round(kbps)} KB/s`;
}

// The self-update dialog always shows MB/s.
export function formatSelfSpeed(kbps: number): string {
  return kbps > 0 ? `${(kbps / 1024).toFixed(1)} MB/s` : '';
}

export function archiveExtension(url: string): string {
  if (url.endsWith('.zst')) return '.tar.zst';
  if (url.endsWith('.zip')) return '.zip';
  return '.tar.gz';
}

// The check's reply as the stores use it, or null when it is not one (no answer, a field missing
// or of another type): such a reply is no update, never a thrown read of a missing field.
export function readCliCheck(r: unknown): CliCheckResult | null {
  if (!r || typeof r !== 'object') return null;
  const { has_update, components, total_download_size } = r as Record<string, unknown>;
  if (typeof has_update !== 'boolean') return null;
  if (!has_update) return { has_update, components: [], total_download_size: 0 };
  if (!Array.isArray(components) || typeof total_download_size !== 'number') return null;
  const valid = components.every((c: unknown) => {
    const f = (c ?? {}) as Record<string, unknown>;
    return typeof f.name === 'string' && typeof f.download_url === 'string';
  });
  return valid ? { has_update, components: components as ComponentUpdate[], total_download_size } : null;
}

export function componentDestination(downloadsDir: string, c: ComponentUpdate): string {
  return `${downloadsDir}/${c.name}-${c.target_version}${archiveExtension(c.download_url)}`;
}

// The component whose version the dialogs show: the tool itself, else whatever comes first.
export function mainComponent(components: ComponentUpdate[]): ComponentUpdate | undefined {
  return components.find((c) => c.name === 'vostrelk') ?? components[0];
}

export function versionLine(c: ComponentUpdate | undefined): string {
  if (!c) return '';
  return c.current_version ? `${c.current_version} → ${c.target_version}` : c.target_version;
}

// The manifest offers a dependency snapshot of the tool for this platform.
export const snapshotOffered = (components: ComponentUpdate[]) =>
  Boolean(components.find((c) => c.name === 'vostrelk')?.download_url);

// A snapshot that has already failed in this run is not offered again as the faster way out of npm.
export const snapshotSwitchOffered = (components: ComponentUpdate[], tried: { tier: string; outcome: string }[]) =>
  snapshotOffered(components) && !tried.some((t) => t.tier === 'snapshot' && t.outcome === 'failed');

export function snapshotPreferred(mirrorKbps: number, snapshotKbps: number): boolean {
  if (mirrorKbps <= 0) return snapshotKbps > 0;
  return isCdnMuchFaster(mirrorKbps, snapshotKbps);
}

export const isCancelText = (text: string) => /取消|cancel/i.test(text);

export function savePathFor(tempDir: string, packageUrl: string): string {
  const last = packageUrl.split('/').pop() ?? '';
  return `${tempDir}/${last || 'update-package'}`;
}

export function releaseNoteLines(notes: string): string[] {
  return notes
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

const ERROR_KEYS: Record<string, TextKey> = {
  NETWORK: 'upgrade.error.network',
  IO_ERROR: 'upgrade.error.io',
  HASH_MISMATCH: 'upgrade.error.hash_mismatch',
  INSTALLER_NOT_FOUND: 'upgrade.error.installer_not_found',
  USER_CANCELLED: 'upgrade.error.user_cancelled',
  'INSTALL_FAILED:TCC_PROTECTED': 'upgrade.error.tcc_protected',
  'INSTALL_FAILED:EXTRACT_INCOMPLETE': 'upgrade.error.extract_incomplete',
  'INSTALL_FAILED:TEMP_DIR_MISSING': 'upgrade.error.temp_dir_missing',
  'INSTALL_FAILED:SIGNATURE_INVALID': 'upgrade.error.signature_invalid',
  'INSTALL_FAILED:TEAM_MISMATCH': 'upgrade.error.team_mismatch',
  'INSTALL_FAILED:UNPACK_LIMIT': 'upgrade.error.unpack_limit',
  'INSTALL_FAILED:UNKNOWN': 'upgrade.error.unknown',
  VINFO_NOT_CONFIGURED: 'upgrade.error.vinfo_not_configured',
  INVALID_RESPONSE: 'upgrade.error.invalid_response',
  OTHER: 'upgrade.error.unknown',
};

// The text key for a self-update error code.
export function mapUpdateError(code: string): TextKey {
  const key = ERROR_KEYS[code];
  if (key) return key;
  if (code.startsWith('INSTALL_FAILED:')) return 'upgrade.error.install_generic';
  return 'common.unknown_error';
}
