// Each download route is measured on its own: with the Node.js mirror down and the CDN up, step 1
// still ends (the mirror's row says it is unreachable) and Node.js comes from the CDN.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ARTIFACTS, captureThemes, deployToDownload, NODE_CDN_ARCHIVE, NODE_MIRROR_ARCHIVE, waitFor } from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'deploy-routes');
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

test('the Node.js mirror down, the CDN up: step 1 ends and Node.js comes from the CDN', async () => {
  // The mirror's host cannot be reached at all.
  const prepare = (world) => world.offline('nodedist');
  const w = await deployToDownload({ first: 'mirror', prepare });
  try {
    assert.match(await w.text('env-route_node'), /不可达/);
    assert.equal(await w.text('env-offline'), null);
    await captureThemes(w.d, path.join(SHOTS, 'mirror-down-step1'));
    await w.startDownload();
    await waitFor('the install step', async () => (await w.text('install-panel')) !== null, 120000);
    assert.equal(await w.transfers('cdn', NODE_CDN_ARCHIVE), 1);
    assert.equal(await w.transfers('nodedist', NODE_MIRROR_ARCHIVE), 0);
    assert.equal(sha256(readFileSync(path.join(w.downloads, 'node-v22.14.0.tar.gz'))), w.expectedSha256);
  } finally {
    await w.end();
  }
});
