import { describe, expect, it } from 'vitest';
import type { LogEvent, NpmInstallProgress, SnapshotProgress } from '../../bridge/types';
import { t } from '../i18n/store';
import {
  initialStages,
  onNpmProgress,
  onSnapshotProgress,
  onUpgradeLog,
  runningTier,
  tierLine,
  type UpgradeStages,
} from './upgradeStages';

type Ev = ['snap', Partial<SnapshotProgress>] | ['npm', Partial<NpmInstallProgress>] | ['log', LogEvent];

function run(events: Ev[]): UpgradeStages {
  let s = initialStages();
  for (const [kind, p] of events) {
    if (kind === 'snap')
      s = onSnapshotProgress(s, { stage: '', extractedBytes: 0, totalBytes: 0, percent: 0, message: '', ...p });
    else if (kind === 'npm')
      s = onNpmProgress(s, { stage: 'resolving', installedCount: 0, currentPackage: null, message: '', ...p });
    else s = onUpgradeLog(s, p);
  }
  return s;
}

describe('the stages of a tiered install', () => {
  it.each<[string, Ev[], string[]]>([
    [
      'the snapshot fails its checksum, then npm fails after some packages: both in order, each with its result',
      [
        ['snap', { stage: 'downloading', percent: 40 }],
        ['snap', { stage: 'failed', message: '快照下载或 SHA256 校验失败，回落 npm 升级' }],
        ['npm', { stage: 'resolving' }],
        ['npm', { stage: 'installing', installedCount: 12, currentPackage: 'ws' }],
        ['npm', { stage: 'failed', installedCount: 12 }],
      ],
      ['CDN 快照：未成功（快照下载或 SHA256 校验失败）', 'npm 安装：未成功'],
    ],
    [
      'npm first and running, the snapshot not yet tried',
      [
        ['npm', { stage: 'resolving' }],
        ['npm', { stage: 'finalizing', installedCount: 3 }],
      ],
      ['npm 安装：正在完成安装…'],
    ],
    [
      'npm cancelled for the snapshot route, which then unpacks',
      [
        ['npm', { stage: 'installing', installedCount: 2, currentPackage: null }],
        ['npm', { stage: 'cancelled' }],
        ['snap', { stage: 'downloading', percent: 100 }],
        ['snap', { stage: 'extracting', percent: 55.4 }],
      ],
      ['npm 安装：已中断', 'CDN 快照：正在解压依赖… 55%'],
    ],
    [
      'a tier that ends before it reports a stage still shows how it ended',
      [['snap', { stage: 'failed' }]],
      ['CDN 快照：未成功'],
    ],
    [
      'npm runs to its end',
      [
        ['npm', { stage: 'installing', installedCount: 2, currentPackage: 'ws' }],
        ['npm', { stage: 'done', installedCount: 29 }],
      ],
      ['npm 安装：已安装 2 个 · ws · 已完成'],
    ],
    [
      'a failure that names its cause shows it in place of the stage it was at',
      [
        ['snap', { stage: 'extracting', percent: 80 }],
        ['snap', { stage: 'failed', message: '快照解压失败，回落 npm 升级: disk full' }],
        ['npm', { stage: 'installing', installedCount: 29, currentPackage: 'vostrelk' }],
        ['npm', { stage: 'failed', message: '未找到 Vostrelk 入口' }],
      ],
      ['CDN 快照：未成功（快照解压失败：磁盘空间不足）', 'npm 安装：未成功（未找到 Vostrelk 入口）'],
    ],
    [
      'a digest in the cause is the page\u2019s words for it',
      [
        ['snap', { stage: 'downloading', percent: 100 }],
        [
          'snap',
          {
            stage: 'failed',
            message: `快照下载失败，回落 npm 升级: SHA256 校验失败：期望 ${'f'.repeat(64)}，实际 ${'0'.repeat(64)}`,
          },
        ],
      ],
      ['CDN 快照：未成功（快照下载失败：文件校验未通过，下载的文件可能已损坏）'],
    ],
    [
      'a tier tried again after a failure runs anew, without the earlier cause',
      [
        ['snap', { stage: 'failed', message: '快照下载失败，回落 npm 升级: timeout' }],
        ['snap', { stage: 'downloading', percent: 10 }],
      ],
      ['CDN 快照：正在下载依赖… 10%'],
    ],
    ['nothing reported yet', [], []],
  ])('%s', (_, events, lines) => {
    expect(run(events).tiers.map((x) => tierLine(x, t))).toEqual(lines);
  });

  // What was tried, once the upgrade as a whole failed: a tier that installed a tree the upgrade
  // then did not keep (it did not run) says so, never that it was done.
  it.each<[string, Ev[], string[]]>([
    [
      'the snapshot installed a tree that did not run',
      [
        ['snap', { stage: 'verifying', percent: 100 }],
        ['snap', { stage: 'done' }],
      ],
      ['CDN 快照：已安装，但未保留'],
    ],
    [
      'the snapshot failed and npm installed a tree that did not run',
      [
        ['snap', { stage: 'failed', message: '快照下载或 SHA256 校验失败，回落 npm 升级' }],
        ['npm', { stage: 'installing', installedCount: 29, currentPackage: 'vostrelk' }],
        ['npm', { stage: 'done', installedCount: 29 }],
      ],
      ['CDN 快照：未成功（快照下载或 SHA256 校验失败）', 'npm 安装：已安装，但未保留'],
    ],
  ])('after a failed upgrade, %s', (_, events, lines) => {
    expect(run(events).tiers.map((x) => tierLine(x, t, true))).toEqual(lines);
  });

  it('keeps the upgrade\u2019s own step lines only', () => {
    const step: LogEvent = { line: '正在停止 AI 助手...', i18n_key: 'cli_upgrade.stopping_gateway' };
    const s = run([
      ['log', step],
      ['log', { line: '正在通过 npm 安装 vostrelk@1（registry=x）...', i18n_key: 'install.npm_install_vostrelk' }],
      ['log', { line: 'plain line' }],
      ['log', { line: 'Gateway 启动失败: x', i18n_key: 'cli_upgrade.log.gateway_start_failed' }],
    ]);
    expect(s.step).toEqual(step);
  });

  it('the step line and the running tier follow the tier that works now', () => {
    const npmStep: LogEvent = {
      line: '正在通过 npm 升级 Vostrelk 到 1...',
      i18n_key: 'cli_upgrade.npm_upgrade_vostrelk',
    };
    const rows: [Ev[], string | null, string | null][] = [
      [
        [
          ['log', npmStep],
          ['npm', { stage: 'installing', installedCount: 1 }],
        ],
        npmStep.line,
        'npm',
      ],
      [
        [
          ['log', npmStep],
          ['npm', { stage: 'failed' }],
        ],
        npmStep.line,
        null,
      ],
      [
        [
          ['log', npmStep],
          ['npm', { stage: 'failed' }],
          ['snap', { stage: 'downloading', percent: 5 }],
        ],
        null,
        'snapshot',
      ],
      [
        [
          ['snap', { stage: 'failed' }],
          ['log', npmStep],
          ['npm', { stage: 'resolving' }],
        ],
        npmStep.line,
        'npm',
      ],
    ];
    for (const [events, step, tier] of rows) {
      const s = run(events);
      expect([s.step?.line ?? null, runningTier(s)]).toEqual([step, tier]);
    }
  });
});
