import { describe, expect, it } from 'vitest';
import {
  type ComponentUpdate,
  componentDestination,
  formatBytes,
  formatCliSpeed,
  formatSelfSpeed,
  mapUpdateError,
  savePathFor,
  snapshotPreferred,
  versionLine,
} from './updateRules';

const comp = (o: Partial<ComponentUpdate>): ComponentUpdate => ({
  name: 'node',
  current_version: null,
  target_version: '24.2.0',
  download_url: '',
  size: 0,
  sha256: '',
  ...o,
});

describe('update dialog figures', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [52428800, '50.0 MB'],
  ])('size %d bytes reads %s', (n, text) => expect(formatBytes(n)).toBe(text));

  it.each([
    [0, '', ''],
    [512.4, '512 KB/s', '0.5 MB/s'],
    [1023.6, '1024 KB/s', '1.0 MB/s'],
    [1024, '1.0 MB/s', '1.0 MB/s'],
    [2560, '2.5 MB/s', '2.5 MB/s'],
  ])('speed %d KB/s reads %s in the tool dialog and %s in the self-update dialog', (kbps, cli, self) => {
    expect(formatCliSpeed(kbps)).toBe(cli);
    expect(formatSelfSpeed(kbps)).toBe(self);
  });

  it('shows current → target, or the target alone for a new component', () => {
    expect(versionLine(comp({ current_version: '1.0.0', target_version: '1.1.0' }))).toBe('1.0.0 → 1.1.0');
    expect(versionLine(comp({ target_version: '1.1.0' }))).toBe('1.1.0');
  });
});

describe('download destinations', () => {
  it.each([
    ['https://cdn/x/node-v24.2.0-darwin-x64.tar.zst', '/i/downloads/node-24.2.0.tar.zst'],
    ['https://cdn/x/node-v24.2.0-win-x64.zip', '/i/downloads/node-24.2.0.zip'],
    ['https://cdn/x/node-v24.2.0-darwin-x64.tar.gz', '/i/downloads/node-24.2.0.tar.gz'],
    ['https://cdn/x/node', '/i/downloads/node-24.2.0.tar.gz'],
  ])('%s is saved as %s', (url, dest) =>
    expect(componentDestination('/i/downloads', comp({ download_url: url }))).toBe(dest),
  );

  it.each([
    ['https://dl/a/b/Vostrelk-1.6.0.dmg', '/tmp/Vostrelk-1.6.0.dmg'],
    ['https://dl/a/', '/tmp/update-package'],
    ['', '/tmp/update-package'],
  ])('self-update package %s goes to %s', (url, path) => expect(savePathFor('/tmp', url)).toBe(path));
});

describe('snapshot choice for the tiered install', () => {
  it.each([
    [0, 0, false],
    [0, 300, true],
    [-1, 300, true],
    [100, 1000, true],
    [900, 1000, false],
    [2000, 9000, false],
  ])('mirror %d KB/s and snapshot %d KB/s: snapshot %s', (mirror, snap, yes) =>
    expect(snapshotPreferred(mirror, snap)).toBe(yes),
  );
});

describe('self-update error texts', () => {
  it.each([
    ['NETWORK', 'upgrade.error.network'],
    ['IO_ERROR', 'upgrade.error.io'],
    ['HASH_MISMATCH', 'upgrade.error.hash_mismatch'],
    ['INSTALLER_NOT_FOUND', 'upgrade.error.installer_not_found'],
    ['USER_CANCELLED', 'upgrade.error.user_cancelled'],
    ['INSTALL_FAILED:TCC_PROTECTED', 'upgrade.error.tcc_protected'],
    ['INSTALL_FAILED:EXTRACT_INCOMPLETE', 'upgrade.error.extract_incomplete'],
    ['INSTALL_FAILED:TEMP_DIR_MISSING', 'upgrade.error.temp_dir_missing'],
    ['INSTALL_FAILED:SIGNATURE_INVALID', 'upgrade.error.signature_invalid'],
    ['INSTALL_FAILED:TEAM_MISMATCH', 'upgrade.error.team_mismatch'],
    ['INSTALL_FAILED:UNPACK_LIMIT', 'upgrade.error.unpack_limit'],
    ['INSTALL_FAILED:UNKNOWN', 'upgrade.error.unknown'],
    ['INSTALL_FAILED:DISK_FULL', 'upgrade.error.install_generic'],
    ['VINFO_NOT_CONFIGURED', 'upgrade.error.vinfo_not_configured'],
    ['INVALID_RESPONSE', 'upgrade.error.invalid_response'],
    ['OTHER', 'upgrade.error.unknown'],
    ['JSON_ERROR', 'common.unknown_error'],
    ['network', 'common.unknown_error'],
  ])('%s maps to %s', (code, key) => expect(mapUpdateError(code)).toBe(key));
});
