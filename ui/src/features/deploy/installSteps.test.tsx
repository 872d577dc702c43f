import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import type { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';
import { useDeployStore } from './deployStore';
import { GiB, wizardBridge } from './wizardBridge.fixture';

const noNode = (b: FakeBridge) =>
  b.on('check_dependency', () => ({
    installed: false,
    version: null,
    meets_requirement: false,
    system_available: false,
  }));
const installResult = (path: string) => ({ success: true, path, error: null });

async function runToStep4(b: FakeBridge) {
  mountApp({ route: '/deploy', bridge: b });
  await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
  await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
  await act(async () => fireEvent.click(await screen.findByRole('button', { name: '开始下载' })));
  await waitFor(
    () => {
      const s = useDeployStore.getState();
      expect(s.runStatus === 'failed' || s.stepStatus[3] === 'running').toBe(true);
    },
    { timeout: 3000 },
  );
}

describe('download and install steps', () => {
  test('a suitable Node.js is neither downloaded nor installed, and npm gets an empty node path', async () => {
    const b = wizardBridge()
      .on('test_network_speed', () => ({ reachable: false, speed_kbps: 0, latency_ms: 0 }))
      .on('install_vostrelk_via_npm_progress', () => installResult('/Users/a/revirizirer/tools/vostrelk/bin/vostrelk'));
    await runToStep4(b);
    expect(useDeployStore.getState().stepStatus.slice(0, 4)).toEqual(['success', 'success', 'success', 'running']);
    expect(b.called('download_to_file')).toHaveLength(0);
    expect(b.called('silent_install_node')).toHaveLength(0);
    expect(b.called('ensure_path_env')).toHaveLength(0);
    expect(b.called('install_vostrelk_via_npm_progress')[0].args).toEqual({
      installDir: '/Users/a/revirizirer/tools/vostrelk',
      nodePath: '',
      version: '2.1.0',
      registry: 'https://registry.npmjs.org',
    });
    expect(b.called('save_install_path')[0].args).toEqual({ installPath: '/Users/a/revirizirer' });
    expect(useDeployStore.getState().overall).toBe(50);
  });

  test('a failed mirror download retries once on the CDN with its checksum; a second failure fails the run', async () => {
    let n = 0;
    const b = noNode(wizardBridge())
      .on('select_best_deploy_source', ({ sourceType }) => ({
        url: sourceType === 'node' ? 'https://nodejs.org/dist' : 'https://registry.npmjs.org',
        eventId: 249,
        sourceType,
        latencyMs: 1,
        speedKbps: 3000,
        probed: [],
      }))
      .on('download_to_file', () => {
        n++;
        throw 'HTTP error: 503';
      });
    await runToStep4(b);
    const urls = b.called('download_to_file').map((c) => c.args);
    expect(n).toBe(2);
    expect(urls[0]).toMatchObject({
      url: 'https://nodejs.org/dist/v24.2.0/node-v24.2.0-darwin-x64.tar.gz',
      sha256: null,
      step: 2,
    });
    expect(urls[1]).toMatchObject({
      url: expect.stringMatching(/dizive\/revirizirer\/node\/node-v24\.2\.0-darwin-x64\.tar\.gz$/),
      sha256: 'ab',
    });
    expect(useDeployStore.getState()).toMatchObject({ runStatus: 'failed' });
    expect(await screen.findByRole('dialog', { name: '部署失败' })).toBeTruthy();
  });

  test('a slow mirror against a fast CDN takes Node.js from the CDN and the tool from the snapshot without npm', async () => {
    const b = noNode(wizardBridge())
      .on('select_best_deploy_source', ({ sourceType }) => ({
        url: 'https://m.example',
        eventId: 249,
        sourceType,
        latencyMs: 1,
        speedKbps: 500,
        probed: [],
      }))
      .on('download_to_file', ({ destPath }) => ({ success: true, path: destPath, verified: true }))
      .on('silent_install_node', () => installResult('/Users/a/revirizirer/tools/node-v24.2.0/bin/node'))
      .on('install_member_deps_snapshot', () => installResult('/Users/a/revirizirer/tools/vostrelk/bin/vostrelk'));
    await runToStep4(b);
    expect(useDeployStore.getState().stepStatus[3]).toBe('running');
    expect(b.called('download_to_file')[0].args.url).toMatch(/dizive\/revirizirer\/node\//);
    expect(b.called('silent_install_node')[0].args).toEqual({
      archivePath: '/Users/a/revirizirer/downloads/node-v24.2.0.tar.gz',
      installDir: '/Users/a/revirizirer/tools',
    });
    expect(b.called('install_vostrelk_via_npm_progress')).toHaveLength(0);
    expect(b.called('ensure_path_env')[0].args).toEqual({ dir: '/Users/a/revirizirer/tools/node-v24.2.0/bin' });
  });

  test('npm failing with the CDN reachable falls back to the snapshot and the step succeeds', async () => {
    const b = wizardBridge()
      .on('install_vostrelk_via_npm_progress', () => {
        throw 'npm ERR! network';
      })
      .on('install_member_deps_snapshot', () => installResult('/x/vostrelk'));
    await runToStep4(b);
    expect(b.called('install_member_deps_snapshot')[0].args).toMatchObject({ installDir: '/Users/a/revirizirer' });
    expect(useDeployStore.getState().stepStatus[2]).toBe('success');
  });
});
