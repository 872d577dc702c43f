// The deploy's npm step with the real npm of the fixture Node.js against the fake registry serving
// the stand-in tool over 28 dependencies, its packument late and its own tarball trickling in: the
// install panel reads what npm has fetched, not the folders npm makes all at once near the start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { ARTIFACTS, captureThemes, deployToDownload, packageCount, waitFor } from './support.mjs';

const SHOTS = path.join(ARTIFACTS, 'deploy-npm');

test('the real npm installs the tool over its dependencies and the panel follows what it fetched', async () => {
  const w = await deployToDownload();
  try {
    const manifest = JSON.parse(await (await fetch(w.world.url('cdn', '/manifest.json'))).text());
    const version = manifest.vostrelk_with_deps.version;
    const tree = await w.world.npmTree([version], path.join(w.home.root, 'npm-tree'), { packumentDelayMs: 8000 });
    await w.world.route('npm', tree[version].path, { file: tree[version].file, chunk_bytes: 64, chunk_interval_ms: 100 });
    await w.startDownload();
    const panel = async () => (await w.text('install-panel')) ?? '';
    await waitFor('npm resolving', async () => (await panel()).includes('正在解析依赖'), 240000);
    await captureThemes(w.d, path.join(SHOTS, 'npm-resolving'));
    await waitFor('npm counting what it fetched', async () => /已安装 \d+ 个/.test(await panel()), 120000);
    await captureThemes(w.d, path.join(SHOTS, 'npm-installing'));
    await waitFor('step 4', async () => (await w.text('config-panel')) !== null, 240000);
    await captureThemes(w.d, path.join(SHOTS, 'npm-done'));
    const nm = path.join(w.home.home, 'revirizirer', 'tools', 'vostrelk', 'node_modules');
    assert.equal(packageCount(nm), 29);
  } finally {
    await w.end();
  }
});
