import { describe, expect, it } from 'vitest';
import { t } from '../i18n/store';
import { type AutoStartDeps, runAutoStart } from './autoStart';
import { modeSwitch, platformChatGate, type PlatformWallet } from './chatGate';
import { formatBytes, formatUptime, resourceView } from './format';
import { pickRecommendations } from './modelFlows';
import { DEPLOY_END_POLL, pollUntilRunning, PORT_SAVE_POLL } from './polling';
import { providerName, showsModelId, shownProvider, wizardInputs } from './providerRef';

describe('formatUptime', () => {
  const keyed = (key: string, p: Record<string, number>) => `${key}:${JSON.stringify(p)}`;
  it.each([
    [59, 'dashboard.n_seconds:{"seconds":59}', '59秒'],
    [60, 'dashboard.n_minutes:{"minutes":1}', '1分钟'],
    [3600, 'dashboard.hours_minutes:{"hours":1,"minutes":0}', '1小时 0分钟'],
    [7500, 'dashboard.hours_minutes:{"hours":2,"minutes":5}', '2小时 5分钟'],
    [90000, 'dashboard.days_hours:{"days":1,"hours":1}', '1天 1小时'],
    [0, 'dashboard.n_seconds:{"seconds":0}', '0秒'],
  ])('%i s', (s, key, text) => {
    expect(formatUptime(s, keyed)).toBe(key);
    expect(formatUptime(s, t)).toBe(text);
  });
  it('no uptime reads "-"', () => {
    expect(formatUptime(null, t)).toBe('-');
    expect(formatUptime(undefined, t)).toBe('-');
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1536, '1.5 KB'],
    [1048576, '1 MB'],
    [1073741824, '1 GB'],
    [1234567890, '1.15 GB'],
    [5 * 1024 ** 4, '5 TB'],
    [-3, '0 B'],
  ])('%d → %s', (b, text) => expect(formatBytes(b)).toBe(text));
});

describe('resource texts and bars', () => {
  it('without data reads "--" with empty bars', () => {
    expect(resourceView(null)).toEqual({
      cpuText: '--',
      cpuPercent: 0,
      memoryText: '--',
      memoryPercent: 0,
      diskText: '--',
      diskPercent: 0,
    });
  });
  it('with data shows used / total and the share', () => {
    const v = resourceView({
      cpu_usage: 12.34,
      memory_used_bytes: 1024 ** 3,
      memory_total_bytes: 4 * 1024 ** 3,
      disk_used_bytes: 10,
      disk_total_bytes: 0,
    });
    expect(v.cpuText).toBe('12.3%');
    expect(v.memoryText).toBe('1 GB / 4 GB');
    expect(v.memoryPercent).toBe(25);
    expect(v.diskPercent).toBe(0);
  });
});

function autoStartWorld(replies: ('ok' | 'down' | 'throw')[], deployingAt = Infinity) {
  const logs: { level: string; message: string }[] = [];
  const waits: number[] = [];
  let gateway = 'loading';
  let state: Record<string, unknown> = {};
  let starts = 0;
  const deps: AutoStartDeps = {
    start: async () => {
      starts++;
      if (replies[starts - 1] === 'throw') throw new Error('端口被占用');
    },
    status: async () => ({ running: replies[starts - 1] === 'ok', uptime_seconds: 4 }),
    deploying: () => starts >= deployingAt,
    wait: async (ms) => void waits.push(ms),
    log: (level, message) => logs.push({ level, message }),
    update: (p, g) => {
      state = { ...state, ...p };
      if (g) gateway = g;
    },
    t,
  };
  return { deps, logs, waits, get: () => ({ gateway, state, starts }) };
}

describe('automatic start', () => {
  it('third attempt succeeds: two warnings, one success', async () => {
    const w = autoStartWorld(['down', 'throw', 'ok']);
    expect(await runAutoStart(w.deps)).toBe('running');
    expect(w.logs.map((l) => l.level)).toEqual(['warning', 'warning', 'success']);
    expect(w.logs[0].message).toBe('Vostrelk 启动尝试 1/3 失败: 启动后状态检测为未运行，3秒后重试...');
    expect(w.logs[1].message).toContain('2/3 失败: 端口被占用');
    expect(w.logs[2].message).toBe('Vostrelk Gateway 自动启动成功');
    expect(w.waits).toEqual([3000, 3000]);
    expect(w.get().gateway).toBe('running');
    expect(w.get().state).toMatchObject({ trying: false, failed: false, attempt: 3 });
  });

  it('never: two warnings, one error, failed with the last error', async () => {
    const w = autoStartWorld(['down', 'down', 'throw']);
    expect(await runAutoStart(w.deps)).toBe('failed');
    expect(w.logs.map((l) => l.level)).toEqual(['warning', 'warning', 'error']);
    expect(w.logs[2].message).toBe('Vostrelk 自动启动失败（已重试3次）: 端口被占用');
    expect(w.waits).toEqual([3000, 3000]);
    expect(w.get().gateway).toBe('stopped');
    expect(w.get().state).toMatchObject({ trying: false, failed: true, lastError: '端口被占用' });
  });

  it('a deployment that starts meanwhile ends the attempts', async () => {
    const w = autoStartWorld(['down', 'down', 'down'], 1);
    expect(await runAutoStart(w.deps)).toBe('aborted');
    expect(w.get().starts).toBe(1);
    expect(w.get().gateway).toBe('stopped');
  });
});

describe('status polling', () => {
  it('a gateway that never answers ends after 3 s and nine waits of 2 s', async () => {
    const waits: number[] = [];
    let checks = 0;
    const r = await pollUntilRunning(PORT_SAVE_POLL, {
      check: async () => {
        checks++;
        if (checks % 2) throw new Error('connection refused');
        return { running: false };
      },
      wait: async (ms) => void waits.push(ms),
    });
    expect(r).toEqual({ up: false, last: { running: false } });
    expect(checks).toBe(10);
    expect(waits).toEqual([3000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000]);
    expect(waits.reduce((a, b) => a + b, 0)).toBe(21000);
  });

  it('stops at the first running reply', async () => {
    let checks = 0;
    const r = await pollUntilRunning(DEPLOY_END_POLL, {
      check: async () => ({ running: ++checks === 3, uptime_seconds: 7 }),
      wait: async () => undefined,
    });
    expect(r).toEqual({ up: true, last: { running: true, uptime_seconds: 7 } });
    expect(checks).toBe(3);
  });

  const taken = { pid: 4242, name: 'python3' };
  it.each([
    ['a running gateway that does not answer yet is not accepted', [{ running: true, http_ok: false }], 10, false],
    [
      'an answering gateway is',
      [
        { running: true, http_ok: false },
        { running: true, http_ok: true },
      ],
      2,
      true,
    ],
    ['a port another program holds ends it at once', [{ running: false, port_taken_by: taken }], 1, false],
  ])('asking for an answer: %s', async (_n, replies, wantChecks, up) => {
    let checks = 0;
    const r = await pollUntilRunning(PORT_SAVE_POLL, {
      check: async () => replies[Math.min(checks++, replies.length - 1)],
      wait: async () => undefined,
      accept: (st) => st.running && st.http_ok === true,
    });
    expect(checks).toBe(wantChecks);
    expect(r).toEqual({ up, last: replies[replies.length - 1] });
  });

  it('after a deployment the first look is immediate and leaving the page stops it', async () => {
    const waits: number[] = [];
    let left = false;
    let checks = 0;
    const r = await pollUntilRunning(DEPLOY_END_POLL, {
      check: async () => {
        if (++checks === 2) left = true;
        return { running: false };
      },
      wait: async (ms) => void waits.push(ms),
      cancelled: () => left,
    });
    expect(r).toEqual({ up: false, last: { running: false } });
    expect(checks).toBe(2);
    expect(waits).toEqual([2000, 2000]);
  });
});

describe('chat on the built-in platform', () => {
  const base: PlatformWallet = {
    isLoggedIn: true,
    balance: 0,
    fragmentQuota: 0,
    isFragmentActive: false,
    fragmentWarningDismissed: false,
  };
  it.each([
    ['signed out', { isLoggedIn: false, balance: 100 }, 'login_required'],
    ['no balance, no fragment quota', {}, 'insufficient'],
    ['no balance, fragment quota left', { fragmentQuota: 5 }, 'fragment_warning'],
    ['no balance, fragment quota left, continued once', { fragmentQuota: 5, fragmentWarningDismissed: true }, 'ok'],
    ['balance and an active fragment', { balance: 3, isFragmentActive: true }, 'fragment_warning'],
    [
      'balance, fragment active, continued once',
      { balance: 3, isFragmentActive: true, fragmentWarningDismissed: true },
      'ok',
    ],
    ['balance only', { balance: 3 }, 'ok'],
    ['no balance, continued once but nothing left', { fragmentWarningDismissed: true }, 'insufficient'],
  ])('%s', (_name, patch, gate) => expect(platformChatGate({ ...base, ...patch })).toBe(gate));
});

describe('mode-switch event', () => {
  it.each([
    [null, 'deepseek', null],
    [null, 'builtin-platform', null],
    ['deepseek', 'builtin-platform', { from_mode: 'custom_key', to_mode: 'platform' }],
    ['builtin-platform', 'openai', { from_mode: 'platform', to_mode: 'custom_key' }],
    ['deepseek', 'openai', null],
    ['builtin-platform', 'builtin-platform', null],
  ])('%s → %s', (before, after, event) => expect(modeSwitch(before, after)).toEqual(event));
});

describe('provider shown on the AI-model tab', () => {
  it.each([
    ['deepseek', 'DeepSeek', 'deepseek'],
    ['openai', 'OpenAI', 'openai'],
    ['xai', 'xAI (Grok)', 'xai'],
    ['moonshot', '月之暗面 (Kimi K2.6)', 'moonshot'],
    ['builtin-platform', '内置 AI', 'builtin-platform'],
    ['kimi', '自定义服务商', 'custom'],
    [null, '自定义服务商', 'custom'],
  ])('%s → %s', (id, name, row) => {
    expect(providerName(id)).toBe(name);
    expect(shownProvider(id).id).toBe(row);
  });
});

describe('recommendations', () => {
  const reco = (provider_id: string) => ({ provider_id });
  it.each([
    [
      'providers with a literal catalogue name are kept',
      [reco('deepseek'), reco('openai')],
      null,
      ['deepseek', 'openai'],
    ],
    ['the configured provider is left out', [reco('deepseek'), reco('qwen')], 'deepseek', ['qwen']],
    ['a provider outside the catalogue is left out', [reco('acme'), reco('zai')], null, ['zai']],
  ])('%s', (_name, list, configured, ids) =>
    expect(pickRecommendations(list, configured).map((r) => r.provider_id)).toEqual(ids),
  );
});

describe('what the provider wizard opens on', () => {
  const qwen = {
    providerKey: 'qwen',
    baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
    modelId: 'qwen3.5-plus',
    hasAuth: true,
  };
  const kimi = { providerKey: 'kimi', baseUrl: 'https://llm.example/v1', modelId: 'k2', hasAuth: true };
  const qwenPrefill = { baseUrl: qwen.baseUrl, modelId: qwen.modelId };
  it.each([
    ['edit after a restart (choice "skip")', true, 'qwen', qwen, 'skip', 'qwen-standard-api-key-cn', qwenPrefill],
    ['edit with the stored choice', true, 'qwen', qwen, 'qwen-api-key', 'qwen-api-key', qwenPrefill],
    [
      'edit with a choice of another provider',
      true,
      'qwen',
      qwen,
      'deepseek-api-key',
      'qwen-standard-api-key-cn',
      qwenPrefill,
    ],
    ['edit of a provider without an api-key method', true, 'minimax', null, 'skip', 'minimax-global-oauth', undefined],
    ['edit on another provider than the configured one', true, 'deepseek', qwen, 'skip', 'deepseek-api-key', undefined],
    [
      'edit of a tool provider the catalogue does not know',
      true,
      'custom',
      kimi,
      'skip',
      'custom-api-key',
      { baseUrl: kimi.baseUrl, modelId: 'k2' },
    ],
    ['a fresh start', false, 'qwen', qwen, 'qwen-api-key', undefined, undefined],
  ])('%s', (_n, edit, preselected, model, choice, method, prefill) => {
    const got = wizardInputs({ edit, preselected }, model, choice);
    expect(got.provider?.id).toBe(preselected);
    expect(got.authMethod?.choiceId).toBe(method);
    expect(got.prefill).toEqual(prefill);
  });
});

describe('model id on the configured card', () => {
  it.each([
    ['deepseek', 'deepseek-chat', 0, true],
    ['builtin-platform', 'glm-5', 0, false],
    ['builtin-platform', 'glm-5', 3, true],
    ['deepseek', '', 0, false],
    [null, 'm', 0, true],
  ])('%s %s with %i platform models: %s', (id, model, count, shown) =>
    expect(showsModelId(id, model, count)).toBe(shown),
  );
});
