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
    [
      'the speed summary',
      'network.speed_test_summary',
      { reachable: true, speed: '512.0', latency: 35 },
      '[测速] 结果: reachable=true, speed=512.0 KB/s, latency=35ms',
    ],
    [
      'a diagnosis, the moment it describes named by its key',
      'install.diag_plugin_deps',
      { label: '«label»', label_key: 'install.diag_after_npm', present: 3, total: 4 },
      '[诊断:npm 标准布局安装后] bundled plugin deps: 3/4 存在',
    ],
    [
      'a warning, its detail named by its key and filled with the line values',
      'cli_upgrade.log.migrate_warning',
      { detail: '«detail»', detail_key: 'cli_upgrade.log.migrate_entry_missing', path: '/t/vostrelk.mjs' },
      '[迁移] ⚠️ 标准布局入口缺失（/t/vostrelk.mjs），保留旧 package/',
    ],
    [
      'a detail key the table lacks: the back end words stay',
      'cli_upgrade.log.migrate_warning',
      { detail: '«detail»', detail_key: 'cli_upgrade.log.no_such_detail' },
      '[迁移] ⚠️ «detail»',
    ],
    [
      'a stop, its cause named by its key',
      'install.npm_stopped',
      { error: '«cause»', error_key: 'install.npm_idle_secs', secs: 4 },
      'npm install 已中止: npm registry 已停止响应（4 秒内没有任何输出、下载或新文件），已中止安装',
    ],
  ])('%s', (_, key, params, shown) => {
    expect(logLineText({ line: '«line»', i18n_key: key, i18n_params: params })).toBe(shown);
  });
});

// A line without a key is shown as it is in every language: its words must come from the
// table (a key) or from outside (a tool's output, a path), never from a literal of the code.
describe('the back end lines sent without a key', () => {
  const every = import.meta.glob<string>('../../../../src/**/*.{cpp,h}', {
    query: '?raw',
    import: 'default',
    eager: true,
  });
  // The argument list of each call, up to its closing parenthesis (string literals skipped whole).
  function callsOf(text: string, name: string): string[] {
    const out: string[] = [];
    for (const m of text.matchAll(new RegExp(`\\b${name}\\(`, 'g'))) {
      let depth = 1;
      let i = m.index + m[0].length;
      const start = i;
      for (; i < text.length && depth > 0; i++) {
        const c = text[i];
        if (c === '"') {
          for (i++; i < text.length && text[i] !== '"'; i++) if (text[i] === '\\') i++;
        } else if (c === '(') depth++;
        else if (c === ')') depth--;
      }
      out.push(text.slice(start, i - 1));
    }
    return out;
  }
  const literals = (args: string) => [...args.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
  const cjk = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/;
  const offenders = (sources: Record<string, string>) =>
    Object.entries(sources).flatMap(([file, text]) =>
      callsOf(text, 'emit_plain_log')
        .filter((args) => literals(args).some((l) => cjk.test(l)))
        .map((args) => `${file.replace(/^.*\/src\//, 'src/')}: ${args.replace(/\s+/g, ' ').trim()}`),
    );

  test('carry no Chinese literal', () => {
    expect(offenders(every)).toEqual([]);
  });

  test('the check finds one, however the call is laid out', () => {
    const seeded = {
      'src/commands/x.cpp':
        'emit_plain_log(\n    app, f(a, "(") + "已恢复升级前的 Vostrelk");\nemit_plain_log(app, out);',
    };
    expect(offenders(seeded)).toEqual(['src/commands/x.cpp: app, f(a, "(") + "已恢复升级前的 Vostrelk"']);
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
