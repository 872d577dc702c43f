// A Node.js archive that does not match the manifest's digest is never installed: the wizard tries
// its other source, or fails naming both sources (the digests behind 详情), and nothing of the mismatched file stays on disk.
// Each case is a fresh home and world taken through step 1 (support.mjs pins the source order).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import {
  ARTIFACTS,
  captureThemes,
  deployToDownload,
  NODE_CDN_ARCHIVE,
  NODE_MIRROR_ARCHIVE,
  waitFor,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'deploy-faults');
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const WRONG = 'this is not the archive the manifest names';

test('the mirror is cut, the CDN archive fails its checksum: the dialog names both sources and nothing is left', async () => {
  const w = await deployToDownload({ first: 'mirror' });
  try {
    await w.world.route('nodedist', NODE_MIRROR_ARCHIVE, { generated_size: 5_000_000, chunk_bytes: 65536, abort_after: 300_000 });
    await w.world.route('cdn', NODE_CDN_ARCHIVE, { body: WRONG, content_type: 'application/octet-stream' });
    await w.startDownload();
    await waitFor('the failure dialog', async () => (await w.text('failure-dialog')) !== null, 90000);
    // Each source once with its cause in Chinese; the digests are behind 详情.
    assert.match(
      await w.shown('failure-cause'),
      /^Node\.js 下载失败\n镜像源：下载中断，文件不完整\n高速通道：SHA256 校验失败\n请检查网络连接后点击「重新部署」\n详情$/,
    );
    assert.ok(
      (await w.text('failure-cause')).includes(`SHA256 校验失败：期望 ${w.expectedSha256}，实际 ${sha256(WRONG)}`),
    );
    // The mirror, then the CDN, whose file fails its checksum; nothing of it stays.
    const log = await w.failedAfterBothSources();
    assert.ok(log.includes(`SHA256 校验失败 ❌ 期望: ${w.expectedSha256} 实际: ${sha256(WRONG)}`), log);
    // The wizard's own lines are there too: the mirror's failure and the switch, then the end.
    assert.match(log, /镜像下载 Node\.js 失败（.+），切换高速通道/);
    assert.match(log.trim().split('\n').at(-1), /❌ 分层源 Node\.js 下载失败: SHA256 校验失败/);
    await captureThemes(w.d, path.join(SHOTS, 'checksum-failure'));
  } finally {
    await w.end();
  }
});

test('the CDN archive fails its checksum first: the mirror is tried, and only its archive is on disk', async () => {
  const w = await deployToDownload({ first: 'cdn' });
  try {
    await w.world.route('cdn', NODE_CDN_ARCHIVE, { body: WRONG, content_type: 'application/octet-stream' });
    await w.startDownload();
    await waitFor('the install step', async () => (await w.text('install-panel')) !== null, 120000);
    assert.equal(await w.text('failure-dialog'), null);
    assert.deepEqual([await w.transfers('cdn', NODE_CDN_ARCHIVE), await w.transfers('nodedist', NODE_MIRROR_ARCHIVE)], [1, 1]);
    const file = path.join(w.downloads, 'node-v22.14.0.tar.gz');
    assert.ok(existsSync(file), `downloads: ${w.filesLeft()}`);
    assert.equal(sha256(readFileSync(file)), w.expectedSha256);
    assert.deepEqual(w.filesLeft(), ['node-v22.14.0.tar.gz']);
    assert.match(w.home.log(), new RegExp(`SHA256 校验失败: .*expected=${w.expectedSha256}, actual=${sha256(WRONG)}`));
    await captureThemes(w.d, path.join(SHOTS, 'checksum-other-source'));
  } finally {
    await w.end();
  }
});

// The mirror serves the same archive as the CDN, so it is checked against the same digest: a
// doctored archive from the mirror is refused, and the CDN's archive is the one installed.
test('the mirror serves a doctored archive: it fails the manifest digest and the CDN archive is installed', async () => {
  const w = await deployToDownload({ first: 'mirror' });
  try {
    await w.world.route('nodedist', NODE_MIRROR_ARCHIVE, { body: WRONG, content_type: 'application/octet-stream' });
    await w.startDownload();
    await waitFor('the install step', async () => (await w.text('install-panel')) !== null, 120000);
    assert.equal(await w.text('failure-dialog'), null);
    assert.deepEqual([await w.transfers('nodedist', NODE_MIRROR_ARCHIVE), await w.transfers('cdn', NODE_CDN_ARCHIVE)], [1, 1]);
    assert.equal(sha256(readFileSync(path.join(w.downloads, 'node-v22.14.0.tar.gz'))), w.expectedSha256);
    assert.match(w.home.log(), new RegExp(`SHA256 校验失败: .*expected=${w.expectedSha256}, actual=${sha256(WRONG)}`));
    await captureThemes(w.d, path.join(SHOTS, 'mirror-doctored-archive'));
  } finally {
    await w.end();
  }
});

// Without a digest in the manifest, the mirror's own checksum list for the version checks the
// archive: the doctored one is refused by it, and the whole one from the other line passes it.
test('a manifest without a digest: the mirror checksum list refuses its doctored archive', async () => {
  const prepare = async (world) => {
    const manifest = JSON.parse(await (await fetch(world.url('cdn', '/manifest.json'))).text());
    delete manifest.node.packages['darwin-x64'].sha256;
    await world.route('cdn', '/manifest.json', { json: manifest });
  };
  const w = await deployToDownload({ first: 'mirror', prepare });
  try {
    await w.world.route('nodedist', '/v22.14.0/SHASUMS256.txt', {
      body: `${'0'.repeat(64)}  node-v22.14.0-linux-x64.tar.xz\n${w.expectedSha256}  node-v22.14.0-darwin-x64.tar.gz\n`,
      content_type: 'text/plain',
    });
    await w.world.route('nodedist', NODE_MIRROR_ARCHIVE, { body: WRONG, content_type: 'application/octet-stream' });
    await w.startDownload();
    await waitFor('the install step', async () => (await w.text('install-panel')) !== null, 120000);
    assert.equal(await w.text('failure-dialog'), null);
    assert.equal(sha256(readFileSync(path.join(w.downloads, 'node-v22.14.0.tar.gz'))), w.expectedSha256);
    assert.match(w.home.log(), new RegExp(`SHA256 校验失败: .*expected=${w.expectedSha256}, actual=${sha256(WRONG)}`));
    await captureThemes(w.d, path.join(SHOTS, 'mirror-checksum-list'));
  } finally {
    await w.end();
  }
});
