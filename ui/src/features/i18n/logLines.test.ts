import { beforeAll, describe, expect, test } from 'vitest';
import { describeBackend, type BackendDescription } from '../../test/backendDescription';
import { logLineText, translate } from './store';
import { zhHans } from './texts/zh-Hans';

describe('back-end log lines', () => {
  test.each([
    ['a key with its parameters', 'cleanup.done_cleaned', { count: 3 }, '✅ 清理完成！共清理 3 项'],
    ['no key', null, undefined, '«line»'],
    ['a key the table lacks', 'install.no_such_line', undefined, '«line»'],
    ['parameters that do not fill the text', 'cleanup.done_cleaned', { total: 3 }, '«line»'],
    ['parameters that are not an object', 'cleanup.done_cleaned', [3], '«line»'],
    ['a new group', 'shell.shim_created', undefined, '✅ 已生成 vostrelk 启动脚本'],
    ['the upgrade summary', 'cli_upgrade.done', { count: 2 }, '升级完成，共更新 2 个组件'],
    ['the script type', 'cli.install_script_running', { scriptType: 'bash' }, '正在执行官方安装脚本 (bash)'],
    ['the doctor time, one decimal', 'cli.doctor_elapsed', { elapsed_secs: 2.3456 }, 'doctor 检查耗时: 2.3s'],
    [
      'a speed measurement of low confidence',
      'network.speed_test_result',
      { reachable: true, speed_kbps: '512.0', latency: 35, low_confidence: true },
      '[测速] reachable=true, speed=512.0 KB/s (0.50 MB/s), latency=35ms (low_conf)',
    ],
    [
      'a sure speed measurement',
      'network.speed_test_result',
      { reachable: false, speed_kbps: '0.0', latency: 0, low_confidence: false },
      '[测速] reachable=false, speed=0.0 KB/s (0.00 MB/s), latency=0ms',
    ],
  ])('%s', (_, key, params, shown) => {
    expect(logLineText({ line: '«line»', i18n_key: key, i18n_params: params })).toBe(shown);
  });

  test('the speed summary, sent under the measurement key with other names, shows its own text', () => {
    const line = '[测速] 结果: reachable=true, speed=512.0 KB/s, latency=35ms';
    const params = { reachable: true, speed: '512.0', latency: 35 };
    expect(logLineText({ line, i18n_key: 'network.speed_test_result', i18n_params: params })).toBe(line);
  });
});

// The back end's own account of its texts (`ipc-runner --describe`): its table is generated from
// the master at build time, and it fills a text on its own, so both are held to the page's.
describe('the back end texts, as the back end describes them', () => {
  let backend: BackendDescription;
  beforeAll(() => {
    backend = describeBackend();
  });
  const leaves = (o: object, at = ''): string[] =>
    Object.entries(o).flatMap(([k, v]) => (typeof v === 'object' && v ? leaves(v, `${at}${k}.`) : [`${at}${k}`]));

  test('are the master table, key for key', () => {
    expect(backend.logKeys.map((k) => k.key).sort()).toEqual(leaves(zhHans).sort());
  });

  test('read, filled with the same values, as the page fills them', () => {
    const differ = backend.logKeys
      .map(({ key, params, line }) => ({
        key,
        line,
        page: translate('zh-Hans', key, Object.fromEntries(params.map((p) => [p, `<${p}>`]))),
      }))
      .filter((k) => k.page !== k.line);
    expect(differ).toEqual([]);
  });
});
