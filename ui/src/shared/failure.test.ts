import { describe, expect, test } from 'vitest';
import { FRONTEND_TIMEOUT } from '../bridge/errors';
import { describeFailure, failureKind } from './failure';

describe('a raw failure read for the user', () => {
  test.each([
    [
      '分层源 Node.js 下载失败: transfer closed with 22656445 bytes remaining to read',
      '分层源 Node.js 下载失败：下载中断，文件不完整',
    ],
    [
      "Connection failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
      '无法连接到服务器',
    ],
    ['Failed to extract tar.gz: 磁盘空间不足，需要 120 MB', '磁盘空间不足，需要 120 MB'],
    ['合并 token 失败 (500): merge broken', '合并 token 失败：服务器返回错误 (500)'],
    [
      '设置文件无法读取，本次更改未保存: /home/someone/.vostrelk/app_settings.json: Is a directory (os error 21)',
      '设置文件无法读取，本次更改未保存',
    ],
    [
      'Failed to parse response: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error',
      '服务器返回的内容无法识别',
    ],
    ['Account service returned HTTP 500 Internal Server Error', '服务器返回错误 (500)'],
    [
      'Vostrelk npm 安装失败（registry=http://127.0.0.1:4873/）: npm error 404 Not Found',
      'Vostrelk npm 安装失败：服务器上没有找到所需的文件 (404)',
    ],
    [
      'Vostrelk 升级失败：先尝试 CDN 快照（快照下载或 SHA256 校验失败），再尝试 npm（npm error 404 Not Found - GET http://127.0.0.1:4873/vostrelk - Not found），均未成功',
      'Vostrelk 升级失败：先尝试 CDN 快照（快照下载或 SHA256 校验失败），再尝试 npm（服务器上没有找到所需的文件 (404)），均未成功',
    ],
    [
      'SHA256 校验失败：期望 9f86d081884c7d659a2feaa0c55ad015，实际 e3b0c44298fc1c149afbf4c8996fb924',
      'SHA256 校验失败',
    ],
    ['30 秒内未收到任何数据，下载已中止', '30 秒内未收到任何数据，下载已中止'],
    [
      'Gateway config unreadable: Failed to parse /home/u/.vostrelk/vostrelk.json: [json.exception.parse_error.101] parse error',
      '无法读取 Gateway 配置文件',
    ],
    [
      'Gateway config unreadable: Failed to read /home/u/.vostrelk/vostrelk.json: No such file or directory (os error 2)',
      '无法读取 Gateway 配置文件',
    ],
    [
      'Vostrelk 2026.2.1 安装后无法运行（Gateway 无法启动：Gateway start failed: service not running），已恢复升级前的版本',
      'Vostrelk 2026.2.1 安装后无法运行（Gateway 无法启动），已恢复升级前的版本',
    ],
    [
      'Vostrelk 2026.2.1 安装后无法运行（新版本运行失败（退出码 1）），已恢复升级前的版本',
      'Vostrelk 2026.2.1 安装后无法运行（新版本运行失败（退出码 1）），已恢复升级前的版本',
    ],
    ['something odd happened', '发生了意外错误'],
    ['vostrelk not found', '发生了意外错误'],
    ['npm error 404 Not Found - GET http://127.0.0.1:4873/vostrelk', '服务器上没有找到所需的文件 (404)'],
    ['❌ 官方源和高速通道均无法访问', '官方源和高速通道均无法访问'],
  ])('%s', (raw, cause) => {
    const f = describeFailure(raw);
    expect(f.cause).toBe(cause);
    // Nothing of the raw text is lost: what the cause leaves out is in the detail.
    if (f.cause !== raw.replace(/^❌ /, '')) expect(f.detail).toBe(raw.replace(/^❌ /, ''));
    else expect(f.detail).toBeUndefined();
  });

  test('a time limit of our own is a timeout by its code, in whatever language its text is', () => {
    expect(failureKind('run_doctor 前端超时 (45s)')).toBe('failure.timeout');
    expect(failureKind('run_doctor がフロントエンドでタイムアウトしました (45s)')).toBeNull();
    expect(failureKind('run_doctor がフロントエンドでタイムアウトしました (45s)', FRONTEND_TIMEOUT)).toBe(
      'failure.timeout',
    );
  });

  test('the visible cause never carries a path, an address or a digest', () => {
    const raws = [
      'SHA256 mismatch: expected 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08, got e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 (http://127.0.0.1:4873/vostrelk/-/vostrelk-2.0.0.tgz)',
      '设置文件无法读取: /home/someone/.vostrelk/app_settings.json',
    ];
    for (const raw of raws) expect(describeFailure(raw).cause).not.toMatch(/\/|[0-9a-f]{16}|127\.0\.0\.1/);
  });
});
