// A download whose peer goes silent: the speed shown falls to 0 while nothing arrives, the idle limit
// ends the transfer and the next source is tried, and "取消部署" ends a silent transfer at once with
// its temporary file. Each case is a fresh home and world taken through step 1 (support.mjs pins the
// mirror as the first source).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import {
  ARTIFACTS,
  captureThemes,
  deployToDownload,
  NODE_CDN_ARCHIVE,
  NODE_MIRROR_ARCHIVE,
  waitFor,
} from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'deploy-faults');
// Bytes flow for a few seconds, so the page shows a speed, then stop at 10%.
const STALLING = { generated_size: 40_000_000, chunk_bytes: 65536, chunk_interval_ms: 50, stall_after: 4_000_000 };
const IDLE = '6 秒内未收到任何数据，下载已中止';

test('a silent mirror shows no speed, the idle limit ends it, the CDN is tried and its silence ends the run', async () => {
  const w = await deployToDownload({ first: 'mirror', env: { VK_DOWNLOAD_IDLE_MS: '6000' } });
  try {
    await w.world.route('nodedist', NODE_MIRROR_ARCHIVE, STALLING);
    await w.world.route('cdn', NODE_CDN_ARCHIVE, STALLING);
    await w.startDownload();
    const panel = async () => (await w.text('download-panel')) ?? '';
    await waitFor('a speed while bytes arrive', async () => /实时速度：(?!0\.00)[0-9.]+ MB\/s/.test(await panel()), 30000);
    await waitFor('the speed of the silent transfer', async () => /10% · 实时速度：0\.00 MB\/s/.test(await panel()), 30000);
    assert.equal(await w.transfers('cdn', NODE_CDN_ARCHIVE), 0, 'the CDN waits for the idle limit');
    await captureThemes(w.d, path.join(SHOTS, 'stalled-download'));

    await waitFor('the CDN after the idle limit', async () => (await w.transfers('cdn', NODE_CDN_ARCHIVE)) === 1, 30000);
    await waitFor('the failure dialog', async () => (await w.text('failure-dialog')) !== null, 60000);
    assert.equal(
      await w.shown('failure-cause'),
      `Node.js 下载失败\n镜像源：${IDLE}\n高速通道：${IDLE}\n请检查网络连接后点击「重新部署」\n详情`,
    );
    // The mirror, then the CDN; the application's log has each one's stall.
    await w.failedAfterBothSources();
    assert.equal(w.home.log().match(/下载停滞: .*idle_limit_ms=6000/g)?.length, 2);
    await captureThemes(w.d, path.join(SHOTS, 'stalled-failure'));
  } finally {
    await w.end();
  }
});

test('a silent mirror is followed by the CDN, whose archive completes the download', async () => {
  const w = await deployToDownload({ first: 'mirror', env: { VK_DOWNLOAD_IDLE_MS: '6000' } });
  try {
    await w.world.route('nodedist', NODE_MIRROR_ARCHIVE, STALLING);
    await w.startDownload();
    await waitFor('the install step', async () => (await w.text('install-panel')) !== null, 120000);
    assert.equal(await w.text('failure-dialog'), null);
    assert.deepEqual([await w.transfers('nodedist', NODE_MIRROR_ARCHIVE), await w.transfers('cdn', NODE_CDN_ARCHIVE)], [1, 1]);
    assert.match(w.home.log(), /下载停滞: .*idle_limit_ms=6000/);
  } finally {
    await w.end();
  }
});

test('cancelling a silent download goes home at once, ends the transfer and removes its temporary file', async () => {
  // The usual 30-second limit: the cancel comes well before it.
  const w = await deployToDownload({ first: 'mirror' });
  try {
    await w.world.route('nodedist', NODE_MIRROR_ARCHIVE, STALLING);
    await w.startDownload();
    await waitFor('the partial download on disk', async () => w.filesLeft().length === 1, 30000);
    await waitFor('the stall', async () => /10% · 实时速度：0\.00 MB\/s/.test((await w.text('download-panel')) ?? ''), 30000);
    await (await w.d.findElement(By.xpath("//button[normalize-space()='取消部署']"))).click();
    await waitFor('the home page', async () => (await w.d.getCurrentUrl()).endsWith('#/'), 10000);
    await waitFor('the temporary file removed', async () => w.filesLeft().length === 0, 10000);
    await waitFor('the transfer ended in the log', async () => /\[download\] 下载被取消/.test(w.home.log()), 10000);
    // The cancelled run tries no other source.
    assert.equal(await w.transfers('cdn', NODE_CDN_ARCHIVE), 0);
    await captureThemes(w.d, path.join(SHOTS, 'stalled-cancelled'));
  } finally {
    await w.end();
  }
});
