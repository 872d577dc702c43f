import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import type { FakeBridge } from '../../test/fakeBridge';
import { mountApp } from '../../test/mountApp';
import { useDeployStore } from './deployStore';
import { GiB, manifest, wizardBridge } from './wizardBridge.fixture';

// Every route measured slow, so the CDN (and its snapshot) come first.
const slowMirrors = (b: FakeBridge) =>
  b.on('select_best_deploy_source', ({ sourceType }) => ({
    url: sourceType === 'node' ? 'https://m.example/node' : 'https://m.example/npm',
    eventId: 249,
    sourceType,
    latencyMs: 1,
    speedKbps: 500,
    probed: [],
  }));
// A command still running when the test ends: it never answers, so nothing of its run reaches the next test.
const running = () => new Promise<never>(() => undefined);

const noNode = (b: FakeBridge) =>
  b.on('check_dependency', () => ({
    installed: false,
    version: null,
    meets_requirement: false,
    system_available: false,
  }));
const installResult = (path: string) => ({ success: true, path, error: null });

async function runToStep4(b: FakeBridge) {
  await mountApp({ route: '/deploy', bridge: b });
  await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
  await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
  const download = await screen.findByRole('button', { name: '开始下载' });
  await act(async () => fireEvent.click(download));
  await waitFor(() => {
    const s = useDeployStore.getState();
    expect(s.runStatus === 'failed' || s.stepStatus[3] === 'running').toBe(true);
  });
}

describe('download and install steps', () => {
  test.each([
    ['18.20.0', '❌ manifest 指定的 Node.js 18.20.0 低于本程序要求的最低版本 22，拒绝安装'],
    ['v21.7.3', '❌ manifest 指定的 Node.js v21.7.3 低于本程序要求的最低版本 22，拒绝安装'],
    ['x.1', '❌ manifest 指定的 Node.js x.1 低于本程序要求的最低版本 22，拒绝安装'],
  ])('a manifest naming Node.js %s is refused before anything is downloaded', async (version, line) => {
    const b = noNode(wizardBridge()).on('fetch_cdn_manifest', () =>
      JSON.stringify({ ...manifest, node: { ...manifest.node, version } }),
    );
    await runToStep4(b);
    expect(b.called('download_to_file')).toHaveLength(0);
    expect(useDeployStore.getState().runStatus).toBe('failed');
    expect(useDeployStore.getState().stepStatus[1]).toBe('failed');
    expect(await screen.findByRole('dialog', { name: '部署失败' })).toBeTruthy();
    expect(document.body.textContent).toContain(line.replace('❌ ', ''));
  });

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
      sha256: 'ab',
      step: 2,
    });
    expect(urls[1]).toMatchObject({
      url: expect.stringMatching(/dizive\/revirizirer\/node\/node-v24\.2\.0-darwin-x64\.tar\.gz$/),
      sha256: 'ab',
    });
    expect(useDeployStore.getState()).toMatchObject({ runStatus: 'failed' });
    expect(await screen.findByRole('dialog', { name: '部署失败' })).toBeTruthy();
  });

  // The manifest names no digest for the archive: the mirror's own checksum list for the version
  // checks it, and an archive nobody vouches for is never downloaded to be run.
  const digest = 'e'.repeat(64);
  test.each([
    [
      'the list names the file',
      `${'0'.repeat(64)}  node-v24.2.0-linux-x64.tar.xz\n${digest}  node-v24.2.0-darwin-x64.tar.gz\n`,
      digest,
      null,
    ],
    [
      'the list names other files only',
      `${'0'.repeat(64)}  node-v24.2.0-win-x64.zip\n`,
      null,
      [
        '镜像源：无法校验 Node.js 安装包：镜像的校验清单中没有这个文件，不会运行未经校验的文件',
        '无法校验 Node.js 安装包：镜像的校验清单中没有这个文件（node-v24.2.0-darwin-x64.tar.gz），不会运行未经校验的文件',
      ],
    ],
    [
      'the list cannot be read',
      new Error('HTTP 404 Not Found'),
      null,
      [
        '镜像源：无法校验 Node.js 安装包：校验清单读取失败（服务器上没有找到所需的文件 (404)），不会运行未经校验的文件',
        '无法校验 Node.js 安装包：校验清单读取失败（HTTP 404 Not Found），不会运行未经校验的文件',
      ],
    ],
  ])('a mirror archive without a manifest digest: %s', async (_name, list, want, cause) => {
    const bare = JSON.parse(JSON.stringify(manifest));
    delete bare.node.packages['darwin-x64'].sha256;
    const b = noNode(wizardBridge())
      .on('test_network_speed', () => ({ reachable: false, speed_kbps: 0, latency_ms: 0 }))
      .on('fetch_cdn_manifest', ({ url }) => {
        if (!String(url).endsWith('/SHASUMS256.txt')) return JSON.stringify(bare);
        if (list instanceof Error) throw list.message;
        return list;
      })
      .on('download_to_file', ({ destPath }) => ({ success: true, path: destPath, verified: true }))
      .on('silent_install_node', running);
    await runToStep4(b).catch(() => undefined);
    await waitFor(() =>
      expect(b.called('fetch_cdn_manifest').some((c) => String(c.args.url).endsWith('SHASUMS256.txt'))).toBe(true),
    );
    expect(b.called('fetch_cdn_manifest').find((c) => String(c.args.url).endsWith('SHASUMS256.txt'))?.args.url).toBe(
      'https://nodejs.org/dist/v24.2.0/SHASUMS256.txt',
    );
    if (want) {
      await waitFor(() => expect(b.called('download_to_file')).toHaveLength(1));
      expect(b.called('download_to_file')[0].args).toMatchObject({
        url: 'https://nodejs.org/dist/v24.2.0/node-v24.2.0-darwin-x64.tar.gz',
        sha256: want,
      });
    } else {
      const dialog = await screen.findByRole('dialog', { name: '部署失败' });
      expect(b.called('download_to_file')).toHaveLength(0);
      const [shown, raw] = cause!;
      const causes = [...screen.getByTestId('failure-cause').querySelectorAll('li')].map((li) => li.textContent);
      expect(causes).toEqual([shown]);
      expect(dialog.textContent).toContain(raw);
    }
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

  test('the snapshot and then npm failing: each source is named once with its own cause, and the advice can be followed', async () => {
    const b = wizardBridge()
      .on('install_vostrelk_via_npm_progress', () => {
        throw 'Vostrelk npm 安装失败（registry=http://127.0.0.1:4873/）: npm error 404 Not Found - GET http://127.0.0.1:4873/vostrelk';
      })
      .on('install_member_deps_snapshot', async () => {
        await b.emit('deploy:snapshot-progress', {
          stage: 'failed',
          extractedBytes: 0,
          totalBytes: 100,
          percent: 0,
          message: '快照下载失败，回落 npm 升级: transfer closed with 22656445 bytes remaining to read',
        });
        return { success: false, path: null, error: '依赖快照安装失败（详情见日志）' };
      });
    await runToStep4(b);
    const cause = await screen.findByTestId('failure-cause');
    expect(cause.querySelector('p')!.textContent).toBe('Vostrelk 安装失败');
    expect([...cause.querySelectorAll('li')].map((li) => li.textContent)).toEqual([
      'CDN 预置快照：下载中断，文件不完整',
      'npm 源：服务器上没有找到所需的文件 (404)',
    ]);
    expect(cause.querySelector('.ui-failure-advice')!.textContent).toBe('请检查网络连接后点击「重新部署」');
    const shown = cause.textContent!.replace(cause.querySelector('details pre')!.textContent!, '');
    expect(shown).not.toMatch(/不回退|改用 npm|registry=/);
    expect(b.called('install_member_deps_snapshot')).toHaveLength(1);
  });

  test('a download that fails its checksum goes to the other source; the dialog names each source once with its cause, beside the run log', async () => {
    const b = slowMirrors(noNode(wizardBridge())).on('download_to_file', async ({ url }) => {
      await b.emit('deploy:progress', { step: 2, percent: 49, speed_kbps: 6790 });
      if (String(url).includes('m.example')) throw '30 秒内未收到任何数据，下载已中止';
      await b.emit('deploy:log', { line: 'SHA256 校验失败 ❌ 期望: ab 实际: ff' });
      throw `SHA256 校验失败：期望 ${'ab'.repeat(32)}，实际 ${'ff'.repeat(32)}`;
    });
    await runToStep4(b);
    expect(b.called('download_to_file').map((c) => [c.args.url, c.args.sha256])).toEqual([
      [expect.stringMatching(/dizive\/revirizirer\/node\/node-v24\.2\.0-darwin-x64\.tar\.gz$/), 'ab'],
      ['https://m.example/node/v24.2.0/node-v24.2.0-darwin-x64.tar.gz', 'ab'],
    ]);
    const dialog = await screen.findByRole('dialog', { name: '部署失败' });
    const causes = [...screen.getByTestId('failure-cause').querySelectorAll('li')].map((li) => li.textContent);
    expect(causes).toEqual(['高速通道：SHA256 校验失败', '镜像源：30 秒内未收到任何数据，下载已中止']);
    expect(screen.getByTestId('failure-cause').querySelector('p')!.textContent).toBe('Node.js 下载失败');
    expect(dialog.textContent).toContain('SHA256 校验失败 ❌ 期望: ab 实际: ff');
    // The wizard's own lines are among the run's: the switch to the other source shows.
    const lines = [...screen.getByTestId('failure-log').querySelectorAll('li')].map((li) => li.textContent);
    expect(lines.findIndex((l) => l!.startsWith('高速通道下载 Node.js 失败（SHA256 校验失败'))).toBeGreaterThan(
      lines.findIndex((l) => l!.startsWith('SHA256 校验失败 ❌')),
    );
    expect(lines.at(-1)).toBe('❌ 分层源 Node.js 下载失败: 30 秒内未收到任何数据，下载已中止');
    expect(b.called('silent_install_node')).toHaveLength(0);
    // Nothing behind the dialog looks alive, also when a late progress event comes in.
    await act(async () => b.emit('deploy:progress', { step: 2, percent: 60, speed_kbps: 7000 }));
    expect(useDeployStore.getState().speedText).toBe('');
    expect(screen.queryByText(/实时速度/)).toBeNull();
  });

  test('the failure dialog shows only the newest log lines of the run', async () => {
    const logs = Array.from({ length: 16 }, (_, i) => ({ line: `行 ${i}` }));
    await mountApp({ route: '/deploy', bridge: wizardBridge() });
    act(() => useDeployStore.setState({ runStatus: 'failed', failure: '原因', logs }));
    const shown = [...screen.getByTestId('failure-log').querySelectorAll('li')].map((li) => li.textContent);
    expect(shown).toEqual(logs.slice(-12).map((l) => l.line));
    expect(screen.getByTestId('failure-cause').querySelector('p')!.textContent).toBe('原因');
  });

  test('a snapshot that fails hands the panel to npm, whose stages then show', async () => {
    const b = slowMirrors(wizardBridge())
      .on('install_member_deps_snapshot', () => ({
        success: false,
        path: null,
        error: 'no snapshot for this platform',
      }))
      .on('install_vostrelk_via_npm_progress', running);
    await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    const download = await screen.findByRole('button', { name: '开始下载' });
    await act(async () => fireEvent.click(download));
    await waitFor(() => expect(b.called('install_vostrelk_via_npm_progress')).toHaveLength(1));
    await act(async () =>
      b.emit('deploy:npm-progress', {
        stage: 'installing',
        installedCount: 12,
        currentPackage: 'left-pad',
        message: '',
      }),
    );
    const panel = screen.getByTestId('install-panel');
    expect(panel.textContent).toContain('已安装 12 个 · left-pad');
    expect(panel.textContent).not.toContain('正在安装 Vostrelk…');
  });

  test.each([
    ['the download, by the back link', noNode, 'download_to_file', '返回首页'],
    ['the download, by cancel', noNode, 'download_to_file', '取消部署'],
    ['npm, by the back link', (b: FakeBridge) => b, 'install_vostrelk_via_npm_progress', '返回首页'],
  ])('leaving while %s runs ends it in the back end', async (_, setUp, command, way) => {
    const b = setUp(wizardBridge())
      .on('test_network_speed', () => ({ reachable: false, speed_kbps: 0, latency_ms: 0 }))
      .on(command, running);
    const { router } = await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    const download = await screen.findByRole('button', { name: '开始下载' });
    await act(async () => fireEvent.click(download));
    await waitFor(() => expect(b.called(command)).toHaveLength(1));
    expect(b.called('cancel_file_download')).toHaveLength(0);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: way })));
    expect(router.state.location.pathname).toBe('/');
    expect(b.called('cancel_file_download')).toHaveLength(1);
    expect(b.called('cancel_npm_install')).toHaveLength(1);
  });
});
