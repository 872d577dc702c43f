import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import { mountApp } from '../../test/mountApp';
import { watchRenders } from '../../test/renders';
import { expectOnlyBehindDetails } from '../../test/peerDetail';
import { useAppStore } from '../app/appStore';
import { useDeployingStore } from '../frame/deployingStore';
import { BrandConfig } from '../../shared/brand';
import { diskForPath, normaliseInstallPath } from './deployService';
import { wizardBridge } from './wizardBridge.fixture';
import {
  applyProgress,
  ENV_ROWS,
  initialDeployData,
  MAX_WIZARD_LOGS,
  quietSpeed,
  SPEED_QUIET_MS,
  useDeployStore,
} from './deployStore';

const GiB = 1024 ** 3;

describe('deploy wizard progress', () => {
  test('extraction and download progress combine into the overall bar and never go back', () => {
    const s = { ...initialDeployData(), tracker: { completedBytes: 0, currentFileSize: 100, totalBytes: 100 } };
    expect(applyProgress(s, { step: 3, percent: 100 }, 0).overall).toBe(50);
    expect(applyProgress(s, { step: 2, percent: 50 }, 0).overall).toBeCloseTo(25.005, 6);
    expect(applyProgress({ ...s, overall: 30, downloadBar: 80 }, { step: 2, percent: 10 }, 0)).toMatchObject({
      overall: 30,
      downloadBar: 80,
    });
    expect(applyProgress(s, { step: 2, percent: 1, speed_kbps: 2048 }, 1000).speedText).toBe('2.00 MB/s');
    expect(
      applyProgress({ ...s, lastSpeedAt: 800 }, { step: 2, percent: 1, speed_kbps: 2048 }, 1000).speedText,
    ).toBeUndefined();
  });

  test.each([
    ['quiet for less than the limit', { lastProgressAt: 1000, speedText: '6.63 MB/s' }, 1000 + SPEED_QUIET_MS - 1, {}],
    [
      'quiet for the limit',
      { lastProgressAt: 1000, speedText: '6.63 MB/s' },
      1000 + SPEED_QUIET_MS,
      { speedText: '0.00 MB/s' },
    ],
    ['no progress yet', { lastProgressAt: 0, speedText: '' }, 99999, {}],
    ['already at 0', { lastProgressAt: 1000, speedText: '0.00 MB/s' }, 99999, {}],
  ])('a download %s shows the speed it should', (_, at, now, out) => {
    expect(quietSpeed({ ...initialDeployData(), ...at }, now)).toEqual(out);
  });

  test('progress after a quiet spell shows the speed again', () => {
    const s = { ...initialDeployData(), speedText: '0.00 MB/s', lastSpeedAt: 0, lastProgressAt: 1000 };
    expect(applyProgress(s, { step: 2, percent: 60, speed_kbps: 1024 }, 5000)).toMatchObject({
      speedText: '1.00 MB/s',
      lastProgressAt: 5000,
    });
  });

  test.each([
    ['/Volumes/Data/', '/Volumes/Data/revirizirer'],
    ['/Users/a/revirizirer/', '/Users/a/revirizirer'],
    ['  D:\\Apps\\ ', 'D:\\Apps\\revirizirer'],
  ])('install path %s becomes %s', (raw, out) => {
    expect(normaliseInstallPath(raw)).toBe(out);
  });
});

describe('deploy wizard page', () => {
  test('before a run, the marquee lights the row while nothing on the page renders', async () => {
    await mountApp({ route: '/deploy', bridge: wizardBridge() });
    const renders = watchRenders();
    try {
      // Two half beats light the first step; a busy machine may fire the ticks late.
      await waitFor(() => expect(document.querySelectorAll('.step-row [data-marquee]').length).toBeGreaterThan(0), {
        timeout: 15000,
      });
      expect(renders.take()).toEqual([]);
    } finally {
      renders.stop();
    }
  });

  test('the page of a run that ended at its download tells none of its parts anything while it rests', async () => {
    await mountApp({ route: '/deploy', bridge: wizardBridge() });
    await act(async () =>
      useDeployStore.setState({ runStatus: 'failed', currentStep: 2, speedText: '6.63 MB/s', lastProgressAt: 1 }),
    );
    expect(screen.getByTestId('download-panel')).toBeTruthy();
    let told = 0;
    const off = useDeployStore.subscribe(() => told++);
    // Well past the moment a live download's speed would have fallen quiet.
    await act(() => new Promise((r) => setTimeout(r, SPEED_QUIET_MS + 500)));
    useDeployStore.getState().actions.progress({ step: 2, percent: 50, speed_kbps: 100 });
    off();
    expect(told).toBe(0);
    expect(useDeployStore.getState().speedText).toBe('6.63 MB/s');
  });

  test('opening the page picks the home folder path, marks the deployment and listens to the five events', async () => {
    const { bridge, unmount } = await mountApp({ route: '/deploy', bridge: wizardBridge() });
    await waitFor(() => expect(useAppStore.getState().deploymentConfig.installPath).toBe('/Users/a/revirizirer'));
    expect(screen.getByRole('button', { name: '开始部署' })).toBeTruthy();
    expect(useDeployingStore.getState().deploying).toBe(true);
    for (const e of [
      'deploy:log',
      'deploy:progress',
      'deploy:error',
      'deploy:npm-progress',
      'deploy:snapshot-progress',
    ])
      expect(bridge.listenerCount(e)).toBe(1);
    unmount();
    expect(bridge.listenerCount('deploy:log')).toBe(0);
    expect(useDeployingStore.getState().deploying).toBe(false);
  });

  test('too little disk space stops the start with the size texts', async () => {
    const { bridge } = await mountApp({ route: '/deploy', bridge: wizardBridge(1 * GiB) });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(GiB));
    fireEvent.click(screen.getByRole('button', { name: '开始部署' }));
    expect((await screen.findByRole('alert')).textContent).toBe('磁盘剩余空间不足！需要至少 2.0 GB，当前仅剩 1.0 GB。');
    expect(bridge.called('detect_platform').length).toBeLessThanOrEqual(1);
    expect(useDeployStore.getState().runStatus).toBe('idle');
  });

  // The back end refuses a relative path only after the run has begun; the form stops it first.
  test.each([
    ['relinst', false],
    ['../../OUT/rel', false],
    ['./revirizirer', false],
    ['~/revirizirer', false],
    ['D:\\Apps', false],
    ['', false],
    ['/Volumes/Data', true],
  ])('an install path typed as %j starts the deploy: %s', async (typed, starts) => {
    const b = wizardBridge();
    await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    const field = screen.getByLabelText('安装路径');
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    const asked = b.called('is_vostrelk_deployed').length;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    if (starts) {
      await screen.findByRole('button', { name: '开始下载' });
      expect(screen.queryByRole('alert')).toBeNull();
      expect(useAppStore.getState().deploymentConfig.installPath).toBe('/Volumes/Data/revirizirer');
      return;
    }
    expect(screen.getByRole('alert').textContent).toBe('安装路径必须是以 / 开头的完整路径！请重新填写或选择安装目录。');
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(useDeployStore.getState().runStatus).toBe('idle');
    expect(b.called('is_vostrelk_deployed')).toHaveLength(asked);
    // Typing again takes the refusal away until the next start.
    fireEvent.change(field, { target: { value: '/Users/a' } });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('an old deployment is removed first once confirmed, also when the removal is partial, then step 1 checks the machine', async () => {
    const stays = '未能清理 1 项：/Users/a/revirizirer/locked（Permission denied (os error 13)）';
    const b = wizardBridge()
      .on('is_vostrelk_deployed', () => true)
      .on('cleanup_vostrelk', () => ({ success: false, total_cleaned: 2, error: stays }));
    // (An answer without entries: its error is read as any failure, the path behind 详情.)
    const { router } = await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    fireEvent.click(await screen.findByRole('button', { name: '清除并重新部署' }));
    expect(await screen.findByText('部分旧版文件未能清理，将继续部署')).toBeTruthy();
    // What stays is named, and the panel waits for the user rather than closing by itself.
    const failure = screen.getByTestId('cleanup-failure');
    expect(failure.querySelector('.ui-failure-text')!.textContent).toBe('未能清理 1 项');
    expectOnlyBehindDetails(failure, 'cleanup-failure-detail', stays);
    await waitFor(() => expect(screen.getByRole('button', { name: '开始下载' })).toBeTruthy());
    expect(router.state.location.pathname).toBe('/deploy');
    expect(b.called('cleanup_vostrelk')).toHaveLength(1);
    expect(screen.getByTestId('env-platform').textContent).toContain('macOS (x64)');
    expect(screen.getByTestId('env-node').dataset.status).toBe('pass');
    expect(screen.getByTestId('env-vostrelk').textContent).toContain('未安装（将自动安装）');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('17');
    expect(useAppStore.getState().logs.map((l) => l.message)).toContain(`旧版环境清理未完全成功: ${stays}`);
    expect(screen.getByTestId('cleanup-failure-detail').textContent).toBe(`详情${stays}`);
    fireEvent.click(within(screen.getByTestId('cleanup-panel')).getByRole('button', { name: '关闭' }));
    expect(screen.queryByTestId('cleanup-panel')).toBeNull();
    expect(screen.getByTestId('env-route_npm').dataset.status).toBe('pass');
    expect(useAppStore.getState().networkTest).toMatchObject({
      cdnReachable: true,
      cdnSpeedKbps: 4000,
      freeBestSpeedKbps: 700,
      cdnNodeSpeedKbps: 4000,
    });
    const [node, npm] = b.called('select_best_deploy_source').map((c) => c.args);
    expect(node.candidates).toEqual([
      {
        url: 'https://nodejs.org/dist',
        eventId: 249,
        sampleUrl: 'https://nodejs.org/dist/v24.2.0/node-v24.2.0-darwin-x64.tar.gz',
      },
    ]);
    expect(npm).toMatchObject({ npmrcPath: '/Users/a/revirizirer/tools/vostrelk/.npmrc', sampleBytes: 1048576 });
    expect((npm.candidates as { sampleUrl: string }[])[0].sampleUrl).toBe(
      'https://registry.npmjs.org/vostrelk/-/vostrelk-2.1.0.tgz',
    );
    expect(b.called('test_network_speed')[0].args.url).toMatch(
      /\/dizive\/revirizirer\/deps\/vostrelk-2\.1\.0\.tar\.zst$/,
    );
  });

  const EPERM = 'Operation not permitted (os error 1)';
  const entry = (n: number) => ({ what: `/Users/a/revirizirer/e${n}`, error: EPERM });
  test.each([
    ['one entry', 1, 1, ['未能清理 1 项，以下内容仍在：'], null],
    ['more than the answer names', 5, 7, ['未能清理 7 项，以下内容仍在：', '另有 2 项未能清理'], null],
    [
      'a crontab that cannot be written back',
      0,
      1,
      ['未能清理 1 项，以下内容仍在：'],
      'crontab 中的 1 条 Vostrelk 记录',
    ],
  ])("what stays, %s: each entry in front, the system's reason behind 详情", async (_, named, count, lines, what) => {
    const entries = what
      ? [{ what, error: 'crontab: write error' }]
      : Array.from({ length: named }, (_, i) => entry(i + 1));
    const b = wizardBridge()
      .on('is_vostrelk_deployed', () => true)
      .on('cleanup_vostrelk', () => ({
        success: false,
        total_cleaned: 2,
        error: `未能清理 ${count} 项：…`,
        remaining: entries,
        remaining_count: count,
      }));
    await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    fireEvent.click(await screen.findByRole('button', { name: '清除并重新部署' }));
    const box = await screen.findByTestId('cleanup-error');
    const rows = within(box).getAllByTestId('cleanup-left-entry');
    expect(rows.map((r) => r.querySelector('.cleanup-left-what')?.textContent)).toEqual(entries.map((e) => e.what));
    for (const [i, row] of rows.entries()) {
      const details = row.querySelector('details')!;
      expect(details.open).toBe(false);
      expect(details.querySelector('summary')?.textContent).toBe('详情');
      expect(details.querySelector('pre')?.textContent).toBe(entries[i].error);
      // Nothing of the system's words outside the disclosure.
      expect(row.textContent!.replace(details.textContent!, '')).toBe(entries[i].what);
    }
    expect([...box.querySelectorAll(':scope > p')].map((p) => p.textContent)).toEqual(lines);
  });
  test('a deployed machine is asked first: the dialog names what goes and cancel, its default, keeps it all', async () => {
    const b = wizardBridge().on('is_vostrelk_deployed', () => true);
    await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    const ways: [string, () => void][] = [
      ['the cancel button', () => fireEvent.click(screen.getByRole('button', { name: '取消' }))],
      ['Escape', () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' })],
    ];
    for (const [way, keep] of ways) {
      await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
      const dialog = await screen.findByTestId('redeploy-confirm');
      expect(within(dialog).getByRole('heading').textContent, way).toBe('重新部署将清除旧版环境');
      expect(
        within(dialog)
          .getAllByRole('listitem')
          .map((li) => li.textContent),
      ).toEqual([
        '配置文件及其中保存的 API Key',
        '已添加的渠道',
        '工作区与已安装的技能',
        'Vostrelk CLI 及其 Node.js 运行环境',
      ]);
      await waitFor(() => expect(document.activeElement?.textContent, way).toBe('取消'));
      act(keep);
      await waitFor(() => expect(screen.queryByTestId('redeploy-confirm'), way).toBeNull());
      expect(useDeployStore.getState().runStatus, way).toBe('idle');
    }
    expect(b.called('cleanup_vostrelk')).toHaveLength(0);
    expect(b.called('get_system_resources')).toHaveLength(0);
  });

  test('a machine without a deployment starts at once, with nothing to ask', async () => {
    const b = wizardBridge();
    await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    await screen.findByRole('button', { name: '开始下载' });
    expect(screen.queryByTestId('redeploy-confirm')).toBeNull();
    expect(b.called('cleanup_vostrelk')).toHaveLength(0);
  });

  test('with no route answering, step 1 offers to check the network again until one answers', async () => {
    let online = false;
    const ok = wizardBridge();
    const b = wizardBridge()
      .on('select_best_deploy_source', (args) => {
        if (!online) throw 'no candidate answered';
        return ok.invoke('select_best_deploy_source', args);
      })
      .on('test_network_speed', (args) =>
        online ? ok.invoke('test_network_speed', args) : { reachable: false, speed_kbps: 0, latency_ms: 0 },
      );
    await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    const recheck = await screen.findByRole('button', { name: '重新检测网络' });
    for (const id of ['env-route_node', 'env-route_npm'])
      expect(screen.getByTestId(id).textContent).toContain('不可达');
    expect(screen.queryByRole('button', { name: '开始下载' })).toBeNull();
    expect(screen.queryByText('环境检测完成')).toBeNull();
    expect(screen.getByText('网络连接失败')).toBeTruthy();
    expect(screen.getByTestId('env-offline').textContent).toBe('官方源和高速通道均无法访问，请检查网络连接后重试');
    expect(useDeployStore.getState().stepStatus[0]).toBe('running');
    // Deploy lines reach the list once a frame: the line may still wait for its frame.
    await waitFor(() =>
      expect(
        useAppStore.getState().deployLogs.some((l) => l.endsWith('node 线路均不可达: no candidate answered')),
      ).toBe(true),
    );

    await act(async () => fireEvent.click(recheck));
    expect(await screen.findByRole('button', { name: '重新检测网络' })).toBeTruthy();
    expect(b.called('select_best_deploy_source')).toHaveLength(4); // each route, twice

    online = true;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '重新检测网络' })));
    await screen.findByRole('button', { name: '开始下载' });
    expect(screen.queryByRole('button', { name: '重新检测网络' })).toBeNull();
    expect(screen.getByText('环境检测完成')).toBeTruthy();
    for (const id of ['env-route_node', 'env-route_npm']) expect(screen.getByTestId(id).dataset.status).toBe('pass');
    expect(useDeployStore.getState().stepStatus[0]).toBe('success');
  });

  // Each line is measured on its own: a route nobody answers is that route's miss, and step 1
  // ends with whichever answered. Only when nothing answers is the network called unreachable.
  const down = { reachable: false, speed_kbps: 0, latency_ms: 0 };
  test.each([
    ['the Node.js mirror down', ['node'], true, ['fail', 'pass']],
    ['both mirror routes down, the CDN up', ['node', 'npm'], true, ['fail', 'fail']],
    ['the npm mirror down and the CDN down', ['npm'], false, ['pass', 'fail']],
    ['a mirror probe that fails by itself under load', ['node'], true, ['fail', 'pass']],
  ])('step 1 with %s goes on with what answered', async (_name, failing, cdnUp, rows) => {
    const ok = wizardBridge();
    const b = wizardBridge()
      .on('select_best_deploy_source', (args) => {
        if (failing.includes(String(args.sourceType))) throw 'no candidate answered';
        return ok.invoke('select_best_deploy_source', args);
      })
      .on('test_network_speed', (args) => (cdnUp ? ok.invoke('test_network_speed', args) : down));
    await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    await screen.findByRole('button', { name: '开始下载' });
    expect(screen.getByText('环境检测完成')).toBeTruthy();
    expect(screen.queryByTestId('env-offline')).toBeNull();
    expect(['env-route_node', 'env-route_npm'].map((id) => screen.getByTestId(id).dataset.status)).toEqual(rows);
    // Both routes were asked, whichever failed first.
    expect(b.called('select_best_deploy_source').map((c) => c.args.sourceType)).toEqual(['node', 'npm']);
    expect(useAppStore.getState().networkTest?.cdnReachable).toBe(cdnUp);
  });

  // The version list is what step 1 learns what to install from: one that cannot be read does not
  // pass the step, nor is any route measured against addresses made up without it.
  test.each([
    ['an HTML error page', () => '<html><body>502 Bad Gateway</body></html>'],
    ['a document without versions', () => JSON.stringify({ node: { packages: {} } })],
    [
      'a failed request',
      () => {
        throw 'HTTP 503';
      },
    ],
  ])('a version list that is %s keeps step 1 waiting on a network check', async (_name, answer) => {
    let readable = false;
    const ok = wizardBridge();
    const b = wizardBridge().on('fetch_cdn_manifest', (args) =>
      readable ? ok.invoke('fetch_cdn_manifest', args) : answer(),
    );
    await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    const recheck = await screen.findByRole('button', { name: '重新检测网络' });
    expect(screen.queryByText('环境检测完成')).toBeNull();
    expect(screen.queryByRole('button', { name: '开始下载' })).toBeNull();
    expect(screen.getByText('无法读取版本列表')).toBeTruthy();
    expect(screen.getByTestId('env-offline').textContent).toBe(
      '版本列表无法读取，无法确定要安装的版本，请检查网络后点击「重新检测网络」',
    );
    expect(b.called('select_best_deploy_source')).toHaveLength(0);
    expect(b.called('test_network_speed')).toHaveLength(0);
    expect(useDeployStore.getState().stepStatus[0]).toBe('running');

    readable = true;
    await act(async () => fireEvent.click(recheck));
    await screen.findByRole('button', { name: '开始下载' });
    expect(screen.getByText('环境检测完成')).toBeTruthy();
    expect(useDeployStore.getState().manifest?.node?.version).toBe('24.2.0');
  });

  test('cancel after step 1 goes home and the log list keeps the newest 201 lines', async () => {
    const { bridge, router } = await mountApp({ route: '/deploy', bridge: wizardBridge() });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    for (let i = 0; i < 205; i++) await bridge.emit('deploy:log', { line: `l${i}` });
    await waitFor(() => expect(useDeployStore.getState().logs).toHaveLength(MAX_WIZARD_LOGS));
    const logs = useDeployStore.getState().logs;
    expect(logs[0].line).toBe('l4');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    fireEvent.click(await screen.findByRole('button', { name: '取消部署' }));
    expect(router.state.location.pathname).toBe('/');
    expect(useAppStore.getState().systemStatus.isRunning).toBe(false);
  });

  test('the failure dialog closes back to the form or resets the run', async () => {
    await mountApp({ route: '/deploy', bridge: wizardBridge() });
    act(() => useDeployStore.setState({ runStatus: 'failed', overall: 40 }));
    expect(screen.getByRole('dialog', { name: '部署失败' }).textContent).toContain(
      '部署过程中发生错误，请查看日志获取详情。',
    );
    fireEvent.click(screen.getByRole('button', { name: '重新部署' }));
    expect(useDeployStore.getState()).toMatchObject({ runStatus: 'idle', overall: 0, currentStep: 1 });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

const allDone = ['success', 'success', 'success', 'success', 'success', 'success'] as const;

describe('deploy wizard run lifetime', () => {
  test.each([
    ['a finished run', { runStatus: 'success' as const, currentStep: 6, stepStatus: [...allDone], overall: 100 }],
    ['a cancelled run', { runStatus: 'failed' as const, currentStep: 2, overall: 20 }],
  ])('%s is gone when the page is entered again or left and entered', async (_, leftover) => {
    const { router } = await mountApp({ route: '/deploy', bridge: wizardBridge(), deploy: leftover });
    const onForm = () => {
      expect(screen.getByRole('button', { name: '开始部署' })).toBeTruthy();
      expect(screen.queryByTestId('deploy-success')).toBeNull();
      expect(screen.queryByRole('dialog', { name: '部署失败' })).toBeNull();
      expect(useDeployStore.getState()).toMatchObject({ runStatus: 'idle', currentStep: 1, overall: 0 });
    };
    onForm();
    act(() => useDeployStore.setState(leftover));
    await act(async () => router.navigate('/'));
    expect(useDeployStore.getState().runStatus).toBe('idle');
    await act(async () => router.navigate('/deploy'));
    onForm();
  });

  test('a run under way when the wizard mounts is kept', async () => {
    await mountApp({ route: '/deploy', bridge: wizardBridge(), deploy: { runStatus: 'running', currentStep: 2 } });
    expect(useDeployStore.getState()).toMatchObject({ runStatus: 'running', currentStep: 2 });
    expect(screen.getByRole('button', { name: '取消部署' })).toBeTruthy();
  });

  test.each([
    ['finishes', () => ({ success: true, path: '/d/node.tar.gz', verified: true })],
    [
      'fails',
      () => {
        throw 'HTTP error: 503';
      },
    ],
  ])('a download that %s after the cancel starts nothing more and leaves no run behind', async (_, answer) => {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((r) => (release = r));
    const b = wizardBridge()
      .on('check_dependency', () => ({
        installed: false,
        version: null,
        meets_requirement: false,
        system_available: false,
      }))
      .on('download_to_file', async () => {
        await gate;
        return answer();
      });
    const { router } = await mountApp({ route: '/deploy', bridge: b });
    await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
    const download = await screen.findByRole('button', { name: '开始下载' });
    await act(async () => fireEvent.click(download));
    await waitFor(() => expect(b.called('download_to_file')).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: '取消部署' }));
    expect(router.state.location.pathname).toBe('/');
    await act(async () => {
      release();
      await new Promise((r) => setTimeout(r, 700));
    });
    for (const cmd of [
      'download_to_file',
      'silent_install_node',
      'install_member_deps_snapshot',
      'install_vostrelk_via_npm_progress',
      'ensure_path_env',
      'save_install_path',
      'check_port_available',
    ])
      expect([cmd, b.called(cmd).length]).toEqual([cmd, cmd === 'download_to_file' ? 1 : 0]);
    expect(useDeployStore.getState()).toMatchObject({ runStatus: 'idle', stepStatus: initialDeployData().stepStatus });
  });

  test('without the tiered flow the wizard goes on to the download by itself after step 1', async () => {
    BrandConfig.tieredDeployEnabled = false;
    try {
      const b = wizardBridge().on('install_vostrelk_via_npm_progress', () => ({
        success: true,
        path: '/Users/a/revirizirer/tools/vostrelk/vostrelk.mjs',
        error: null,
      }));
      await mountApp({ route: '/deploy', bridge: b });
      await waitFor(() => expect(useDeployStore.getState().diskFree).toBe(100 * GiB));
      await act(async () => fireEvent.click(screen.getByRole('button', { name: '开始部署' })));
      await waitFor(() => expect(useDeployStore.getState().stepStatus[0]).toBe('success'));
      expect(screen.queryByRole('button', { name: '开始下载' })).toBeNull();
      await waitFor(() => expect(useDeployStore.getState().stepStatus[3]).toBe('running'));
      expect(b.called('save_install_path')).toHaveLength(1);
    } finally {
      BrandConfig.tieredDeployEnabled = true;
    }
  });
});

describe('environment checklist', () => {
  test('every row shows a shape of its own for its status, not only a colour', async () => {
    const statuses = ['pending', 'running', 'pass', 'warn', 'fail'] as const;
    const envRows = statuses.map((status, i) => ({ id: ENV_ROWS[i], status, detail: status }));
    await mountApp({
      route: '/deploy',
      bridge: wizardBridge(),
      deploy: { runStatus: 'running', currentStep: 1, envRows },
    });
    const icons = statuses.map((status, i) => {
      const row = screen.getByTestId(`env-${ENV_ROWS[i]}`);
      expect(row.dataset.status).toBe(status);
      expect(row.querySelector('.env-icon svg')).not.toBeNull();
      return (row.querySelector('.env-icon') as HTMLElement).dataset.icon;
    });
    expect(icons).toEqual(['circle', 'refresh', 'check', 'warning', 'cross']);
  });
});

describe('the free space of the disk that holds the install path', () => {
  // As the back end lists them: the roomiest first.
  const disks = [
    { mount_point: '/Volumes/Big', free_bytes: 72 * GiB, total_bytes: 500 * GiB },
    { mount_point: '/Volumes/Bigger', free_bytes: 40 * GiB, total_bytes: 100 * GiB },
    { mount_point: '/', free_bytes: 2 * GiB, total_bytes: 250 * GiB },
  ];
  test.each([
    ['/Users/a/revirizirer', '/'],
    ['/Volumes/Big/revirizirer', '/Volumes/Big'],
    ['/Volumes/Big\\revirizirer', '/Volumes/Big'],
    ['/Volumes/Bigger/x', '/Volumes/Bigger'],
    ['/Volumes/Big', '/Volumes/Big'],
    ['/Volumes/Biggest/x', '/'],
  ])('%s is on %s', (path, mount) => {
    expect(diskForPath(disks, path)?.mount_point).toBe(mount);
  });

  // No figure stands in for one that was not measured: neither an invented 200 GB when the list
  // cannot be read, nor the first disk's when none in the list holds the path.
  test.each([
    [
      'the disk list cannot be read',
      () => {
        throw 'df failed';
      },
    ],
    [
      'no disk in the list holds the path',
      () => JSON.stringify([{ mount_point: '/Volumes/Big', free_bytes: 72 * GiB, total_bytes: 500 * GiB }]),
    ],
  ])('when %s the space reads 无法检测 and refuses nothing', async (_n, answer) => {
    const b = wizardBridge().on('get_disk_info', answer);
    await mountApp({ route: '/deploy', bridge: b });
    const input = await screen.findByLabelText('安装路径');
    fireEvent.change(input, { target: { value: '/Users/a/revirizirer' } });
    fireEvent.blur(input);
    await waitFor(() => expect(screen.getByText(/磁盘空间/).textContent).toBe('磁盘空间 无法检测'));
    expect(screen.queryByText(/可用 /)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '开始部署' }));
    await waitFor(() => expect(screen.getByTestId('env-disk').dataset.status).toBe('warn'));
    expect(screen.getByTestId('env-disk').textContent).toContain('无法检测');
    expect(screen.getByTestId('env-disk').textContent).not.toContain('GB');
  });

  test('the form shows the free space of the chosen path, not of the first disk in the list', async () => {
    const b = wizardBridge().on('get_disk_info', () => JSON.stringify(disks));
    await mountApp({ route: '/deploy', bridge: b });
    const input = await screen.findByLabelText('安装路径');
    fireEvent.change(input, { target: { value: '/Users/a/revirizirer' } });
    fireEvent.blur(input);
    await waitFor(() => expect(screen.getByText(/可用 2\.0 GB/)).toBeTruthy());
    expect(screen.queryByText(/可用 72\.0 GB/)).toBeNull();
  });
});
